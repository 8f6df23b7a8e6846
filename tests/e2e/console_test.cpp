// The Console on a real terminal: what the screen model holds is what the
// terminal shows, in every encoding, after scrolls and resizes; the cursor
// shows only where an answer is typed; and the terminal is handed back as it
// was found however the run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app_steps.h"

extern char** environ;

namespace krv::e2e {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

constexpr int kNormal = 8, kHighlight = 15;

// `text` as the program prints it at row, col in `fg` on black.
void paint(TextScreen& s, int row, int col, std::string_view text, int fg) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    s.put(row, col + static_cast<int>(i), Cell{static_cast<std::uint8_t>(text[i]), make_attr(fg, 0)});
  }
}

// The menu's repaint lists: the three entries each entered state paints.
enum Entry { artist, coder, musician, distro, quit };
struct Repaint {
  Entry entry;
  int fg;
};
struct Move {
  std::string_view key;
  std::array<Repaint, 3> paints;
};
constexpr Move kToCoder{xterm::down, {{{artist, kNormal}, {coder, kHighlight}, {musician, kNormal}}}};
constexpr Move kWalk[] = {
    kToCoder,
    {xterm::down, {{{coder, kNormal}, {musician, kHighlight}, {distro, kNormal}}}},
    {xterm::down, {{{quit, kNormal}, {musician, kNormal}, {distro, kHighlight}}}},
    {xterm::down, {{{distro, kNormal}, {artist, kNormal}, {quit, kHighlight}}}},
    {xterm::down, {{{quit, kNormal}, {artist, kHighlight}, {coder, kNormal}}}},  // wraps to the top
    {xterm::up, {{{distro, kNormal}, {artist, kNormal}, {quit, kHighlight}}}},   // wraps to the bottom
    {xterm::up, {{{quit, kNormal}, {musician, kNormal}, {distro, kHighlight}}}},
    {xterm::up, {{{coder, kNormal}, {musician, kHighlight}, {distro, kNormal}}}},
    {xterm::up, {{{artist, kNormal}, {coder, kHighlight}, {musician, kNormal}}}},
};

// Sends the move's key and puts its repaint into `want`.
void move(PtySession& s, TextScreen& want, const Move& m) {
  s.send(m.key);
  for (const Repaint& p : m.paints) paint(want, kMenu[p.entry].row, kMenu[p.entry].col, kMenu[p.entry].text, p.fg);
}

TEST(ConsoleScreen, IntroIsItsPictureWithThePromptOverIt) {
  AppRun run;
  run.wait_intro();
  TextScreen want = picture("KRV1");
  paint(want, 16, 25, kEnterPrompt, 7);
  expect_screen(run.session, want);
}

TEST(ConsoleScreen, MenuIsItsPictureAndEachMoveRepaintsItsListOnly) {
  AppRun run;
  run.to_menu();
  TextScreen want = picture("MENUSCR");
  expect_screen(run.session, want);
  for (const Move& m : kWalk) {
    move(run.session, want, m);
    expect_screen(run.session, want);
  }
}

TEST(ConsoleScreen, RefusedAnswerOnRow23ScrollsTheTextAreaTwice) {
  AppRun run;
  run.to_menu();
  run.choose(0);
  ASSERT_TRUE(run.session.wait_for([](const Screen& s) {
    return s.cursor() == CursorState{10, 9, true, 2};
  })) << run.session.screen().dump();
  for (int row = 10; row < 23; ++row) run.answer("");
  TextScreen before = picture("FORMA1");
  paint(before, 23, 17, "a,b", 7);
  run.session.send("a,b");
  expect_screen(run.session, before);

  // Enter leaves row 23; the refusal is written on row 24 after one scroll and
  // the fresh field starts on row 24 after another.
  run.session.send(xterm::enter);
  TextScreen after;
  for (int r = 1; r <= 22; ++r) {
    for (int c = 1; c <= kCols; ++c) after.put(r, c, before.at(r + 2, c));
  }
  paint(after, 23, 1, "Redo from start", 7);
  for (int c = 1; c <= kCols; ++c) after.put(25, c, before.at(25, c));
  expect_screen(run.session, after);
  EXPECT_EQ(run.session.screen().cursor(), (CursorState{24, 1, true, 2}));
}

TEST(ConsoleScreen, ResizeRepaintsEverythingInTheTopLeftCorner) {
  AppRun run;
  run.to_menu();
  TextScreen want = picture("MENUSCR");
  move(run.session, want, kToCoder);
  expect_screen(run.session, want);
  const ScreenCell blank{' ', 7, 0, false};
  for (auto [rows, cols] : {std::pair{30, 100}, std::pair{25, 80}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    const std::size_t mark = run.session.output().size();
    run.session.resize(rows, cols);
    // A clear after the resize shows that all of it was painted again, not kept.
    run.session.wait_for([&](const Screen& s) {
      return run.session.output().find("\x1b[2J", mark) != std::string::npos && differences(s, want).empty();
    });
    EXPECT_NE(run.session.output().find("\x1b[2J", mark), std::string::npos) << "no repaint";
    const Screen shown = run.session.screen();
    EXPECT_EQ(differences(shown, want), "");
    int outside = 0;
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) outside += (r > kRows || c > kCols) && !(shown.cell(r, c) == blank);
    }
    EXPECT_EQ(outside, 0) << "drawn outside 80x25\n" << shown.dump();
  }
  // The view goes on from what it repainted.
  move(run.session, want, kWalk[1]);
  expect_screen(run.session, want);
}

// The same menu, whatever the terminal takes the program's bytes as.
struct Setup {
  const char* name;
  Env env;
};
void PrintTo(const Setup& s, std::ostream* out) { *out << s.name; }
class ConsoleEncoding : public ::testing::TestWithParam<Setup> {};

// clang-format off
const Setup kSetups[] = {
    {"Utf8Xterm", {}},                           // xterm-256color, C.UTF-8
    {"RawCp437OnABbsTerminal", {{"TERM", "ansi"}}},  // bright as bold as well
    {"Cp437InTheCLocale", {{"LANG", "C"}}},
    {"LcAllBeforeLang", {{"LC_ALL", "C"}}},
    {"Truecolor", {{"COLORTERM", "truecolor"}}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Setups, ConsoleEncoding, ::testing::ValuesIn(kSetups),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_P(ConsoleEncoding, MenuReadsBackAsTheSamePicture) {
  AppRun run({}, GetParam().env);
  run.to_menu();
  TextScreen want = picture("MENUSCR");
  expect_screen(run.session, want);
  move(run.session, want, kToCoder);
  expect_screen(run.session, want);
}

// The ways a run ends, each with a text that stays on screen after it.
struct Ending {
  const char* name;
  void (*drive)(AppRun&);
  std::string_view stays;
};
void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }
class ConsoleEnd : public ::testing::TestWithParam<Ending> {};

const Ending kEndings[] = {
    {"QuitSequence",
     [](AppRun& run) {
       run.to_menu();
       run.session.send(std::string(xterm::up) + std::string(xterm::enter));
       run.expect_at(23, 23, kEnterPrompt);
       run.session.send(xterm::enter);
     },
     "KRv APP GENERATOR CODED BY: ZERLIN"},
    {"Sigterm",
     [](AppRun& run) {
       run.to_menu();
       run.session.signal(SIGTERM);
     },
     "*Break*"},
    {"BreakAndAKey",
     [](AppRun& run) {
       run.to_menu();
       run.session.send(xterm::ctrl_break);
       ASSERT_TRUE(run.session.wait_for_text("Hit any key to return to system")) << run.session.screen().dump();
       run.session.send("x");
     },
     "*Break*"},
};
INSTANTIATE_TEST_SUITE_P(Ways, ConsoleEnd, ::testing::ValuesIn(kEndings),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_P(ConsoleEnd, HandsTheTerminalBackAsItWasFound) {
  const termios fresh = fresh_pty_modes();
  AppRun run;
  GetParam().drive(run);
  EXPECT_EQ(run.wait_end(), 0);

  expect_modes_as_found(run.session, fresh);
  expect_cursor_handed_back(run.session);
  const Screen shown = run.session.screen();
  EXPECT_TRUE(shown.contains(GetParam().stays)) << shown.dump();
}

// The cursor shape the terminal reports at start is the one it gets back:
// xterm takes the default shape for a blinking block, whatever its user chose.
TEST(ConsoleEnd, GivesTheCursorBackInTheShapeTheTerminalReported) {
  AppRun run;
  run.to_menu();
  EXPECT_NE(run.session.output().find("\x1bP$q q\x1b\\"), std::string::npos) << "no query";
  // As xterm with a steady underline answers, after libvterm's own answer.
  run.session.send("\x1bP1$r4 q\x1b\\");
  run.session.send(std::string(xterm::up) + std::string(xterm::enter));
  run.expect_at(23, 23, kEnterPrompt);
  run.session.send(xterm::enter);
  EXPECT_EQ(run.wait_end(), 0);
  EXPECT_TRUE(run.session.output().ends_with("\x1b[4 q\x1b[?25h"))
      << ::testing::PrintToString(run.session.output().substr(run.session.output().size() - 20));
  EXPECT_EQ(run.session.screen().cursor().shape, 2) << "an underline";
}

// A terminal whose caller cannot take ESC P strings is not asked.
TEST(ConsoleEnd, AsksNoBbsTerminalOrLinuxConsoleForTheCursorShape) {
  for (auto [term, cp437] : {std::pair{"ansi-bbs", true}, std::pair{"SYNCTERM", true}, std::pair{"linux", false}}) {
    AppRun run({}, {{"TERM", term}}, [cp437 = cp437](SessionOptions& o) { o.cp437 = cp437; });
    run.wait_intro();
    EXPECT_EQ(run.session.output().find("\x1bP"), std::string::npos) << term;
  }
}

// The one line a run that cannot start writes on standard error.
void expect_one_line(const std::string& out, std::string_view line_end) {
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "drew before it: " << ::testing::PrintToString(out);
  EXPECT_GT(out.size(), line_end.size() + 10) << ::testing::PrintToString(out);
  EXPECT_EQ(out.find('\n'), out.size() - 1) << ::testing::PrintToString(out);
  EXPECT_TRUE(out.ends_with(line_end)) << ::testing::PrintToString(out);
}

// ---- a terminal a row short (80 x 24, PuTTY's and xterm's default)

// Shows the screen rows first..first+23 of `want` on its 24 rows.
void expect_window(PtySession& s, const TextScreen& want, int first) {
  TextScreen shifted;
  for (int r = first; r < first + kRows - 1; ++r)
    for (int c = 1; c <= kCols; ++c) shifted.put(r - first + 1, c, want.at(r, c));
  expect_screen(s, shifted, 1, kRows - 1);
}

TEST(ConsoleShort, ShowsRows1To24ThroughAWholeRun) {
  AppRun run({}, {}, [](SessionOptions& o) { o.rows = kRows - 1; });
  run.wait_intro();
  TextScreen intro = picture("KRV1");
  paint(intro, 16, 25, kEnterPrompt, 7);
  expect_window(run.session, intro, 1);
  run.session.send(xterm::enter);
  run.wait_menu();
  TextScreen menu = picture("MENUSCR");
  expect_window(run.session, menu, 1);
  run.session.send(xterm::down);
  paint(menu, 10, 60, "artist", kNormal);
  paint(menu, 11, 60, "coder", kHighlight);
  paint(menu, 12, 59, "musician", kNormal);
  expect_window(run.session, menu, 1);
  run.session.send(xterm::up);

  std::vector<std::string> answers = {"Zed",   "Zed Q", "555-0101", "555-0102", "1977", "City", "State",
                                      "North", "Land",  "ZQ",       "AAA",      "BBB",  "5",    "9"};
  for (int i = 1; i <= 7; ++i) answers.push_back("other " + std::to_string(i));
  run.wait_menu();
  ASSERT_NO_FATAL_FAILURE(fill_form(run, FormAnswers{&kArtistLayout, answers, {}, "1", ""}));
  EXPECT_TRUE(run.dir.exists("ZQ-ART.APP"));

  run.session.send(std::string(xterm::up) + std::string(xterm::enter));
  run.expect_at(23, 23, kEnterPrompt);
  TextScreen end = picture("KRVEND");
  paint(end, 23, 23, kEnterPrompt, 7);
  expect_window(run.session, end, 1);
  run.session.send(xterm::enter);
  EXPECT_EQ(run.wait_end(), 0);
  EXPECT_TRUE(run.session.screen().contains("LOGiN: KRVAPP   PASSWORD: (NO PASSWORD REQUiRED)"))
      << run.session.screen().dump();
  expect_cursor_handed_back(run.session);
}

TEST(ConsoleShort, ShowsRows2To25WhileTheCursorIsOnRow25) {
  // Rows 1-24 numbered, "bottom" on row 25 with the cursor after it, then a
  // key awaited; once it ends, the Console's line end scrolls rows 1-24.
  constexpr std::string_view kPainter =
      "#!/bin/sh\n"
      "i=1\n"
      "while [ $i -le 24 ]; do printf '\\033[%d;1Hrow %02d' $i $i; i=$((i+1)); done\n"
      "printf '\\033[25;1Hbottom'\n"
      "dd bs=1 count=1 >/dev/null 2>&1\n";
  AppRun run(
      [&](AppDir& d) {
        d.write("KRV1.EXE", kPainter);
        std::filesystem::permissions(d.file("KRV1.EXE"), std::filesystem::perms::owner_all);
      },
      {}, [](SessionOptions& o) { o.rows = kRows - 1; });
  TextScreen painted;
  char label[8];
  for (int r = 1; r <= 24; ++r) {
    std::snprintf(label, sizeof label, "row %02d", r);
    paint(painted, r, 1, label, 7);
  }
  paint(painted, 25, 1, "bottom", 7);
  expect_window(run.session, painted, 2);
  EXPECT_EQ(run.session.screen().cursor().row, 24);
  EXPECT_EQ(run.session.screen().cursor().col, 7);

  run.session.send("x");
  run.wait_intro();
  TextScreen after;
  for (int r = 1; r <= 23; ++r) {
    std::snprintf(label, sizeof label, "row %02d", r + 1);
    paint(after, r, 1, label, 7);
  }
  paint(after, 25, 1, "bottom", 7);
  paint(after, 16, 25, kEnterPrompt, 7);
  expect_window(run.session, after, 1);
  run.session.send(xterm::enter);
  run.wait_menu();
  expect_window(run.session, picture("MENUSCR"), 1);
}

class ConsoleTooSmall : public ::testing::TestWithParam<std::pair<int, int>> {};
INSTANTIATE_TEST_SUITE_P(Sizes, ConsoleTooSmall, ::testing::Values(std::pair{23, 80}, std::pair{24, 79}),
                         [](const auto& param_info) {
                           return std::to_string(param_info.param.second) + "x" +
                                  std::to_string(param_info.param.first);
                         });

TEST_P(ConsoleTooSmall, SaysSoInOneLineAndDoesNotRun) {
  AppDir dir;
  SessionOptions o = krvapp_options(dir.path());
  std::tie(o.rows, o.cols) = GetParam();
  PtySession s(o);
  EXPECT_EQ(s.wait_exit(), 1);
  expect_one_line(s.output(), "\r\n");  // the pty's own newline translation is still on
  EXPECT_TRUE(dir.exists("KRVAPP.DAT")) << "the start-up ran";
}

TEST(ConsoleStart, NoControllingTerminalSaysSoInOneLine) {
  AppDir dir;
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC) | pipe2(out, O_CLOEXEC) | pipe2(err, O_CLOEXEC), 0);
  char* argv[] = {const_cast<char*>(kKrvappPath), nullptr};
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // a new session has no controlling terminal
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(dir.path().c_str()) == 0) execve(argv[0], argv, environ);
    _exit(127);
  }
  for (int fd : {in[0], in[1], out[1], err[1]}) close(fd);
  std::string got[2];
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[512];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        got[i].append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  kill(pid, SIGKILL);  // only if it is still there
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "it did not end";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(got[0], "") << "standard output";
  expect_one_line(got[1], "\n");
  EXPECT_TRUE(dir.exists("KRVAPP.DAT")) << "the start-up ran";
}

// The visible cursor outside the answer fields: hidden, and shown only while a
// field waits (underline; block in insert mode).
TEST(ConsoleCursor, ShowsOnlyWhileAFieldWaits) {
  struct Want {
    bool visible;
    int shape;  // 0: any
  };
  const struct {
    const char* where;
    std::function<void(AppRun&)> go;
    Want want;
  } steps[] = {
      {"intro prompt", [](AppRun& r) { r.wait_intro(); }, {false, 0}},
      {"menu",
       [](AppRun& r) {
         r.session.send(xterm::enter);
         r.wait_menu();
       },
       {false, 0}},
      {"menu after a move",
       [](AppRun& r) {
         r.session.send(xterm::down);
         r.session.wait_for([](const Screen& s) { return s.cell(11, 60).fg == kHighlight; });
       },
       {false, 0}},
      {"handle field",
       [](AppRun& r) { r.session.send(std::string(xterm::up) + std::string(xterm::enter)); },
       {true, 2}},
      {"insert mode", [](AppRun& r) { r.session.send(xterm::ins); }, {true, 1}},
      {"medium choice",
       [](AppRun& r) {
         for (int row = 10; row <= 23; ++row) r.answer("");
         r.expect_at(10, 2, "What do you draw?");
       },
       {false, 0}},
      {"other info field", [](AppRun& r) { r.session.send("1"); }, {true, 2}},
      {"menu after the form",
       [](AppRun& r) {
         for (int row = 17; row < 23; ++row) r.answer("");
         r.session.send(xterm::enter);
         r.wait_menu();
       },
       {false, 0}},
  };
  AppRun run;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.where);
    step.go(run);
    if (::testing::Test::HasFatalFailure()) return;
    auto seen = [&](const Screen& s) {
      return s.cursor().visible == step.want.visible && (step.want.shape == 0 || s.cursor().shape == step.want.shape);
    };
    run.session.wait_for(seen);
    EXPECT_TRUE(seen(run.session.screen())) << run.session.screen().cursor() << "\n" << run.session.screen().dump();
  }
}

}  // namespace
}  // namespace krv::e2e
