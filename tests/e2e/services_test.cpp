// The system services seen from outside: what commands paint and where they
// leave the cursor, which interpreter runs them, the command length rule, keys
// and breaks while a command runs, and what reaches the application file and
// standard output when a run ends badly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app_steps.h"

namespace krv::e2e {
namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ what a command paints

// Wraps at column 80 twice, clears in colour, erases parts of lines and of the
// screen, and uses bright, blinking and reverse colours and a CP437 glyph.
std::string test_picture() {
  std::string columns;
  for (int c = 1; c <= kCols; ++c) columns += static_cast<char>('0' + c % 10);
  // clang-format off
  return "\x1b[0;44m\x1b[2JHOME"            // the clear homes the cursor
         "\x1b[0m\x1b[3;1H" + columns + "WRAP"  // column 81 is column 1 of the next row
         "\x1b[6;1H\x1b[1;33;44mYB\x1b[0;5;31mX\x1b[0;30;47mK\x1b[0;1;31m\xdb"
         "\x1b[0m\x1b[8;1H" + std::string(kCols, 'x') +
         "\x1b[8;41H\x1b[42m\x1b[K\x1b[8;10H\x1b[1K"  // to the end, to the start, both in green
         "\x1b[0m\x1b[10;1Hqqqq\x1b[2K"               // the whole line
         "\x1b[12;1H" + std::string(120, 'z') +       // ends at row 13, column 41
         "\x1b[45m\x1b[J\x1b[0m";                     // to the end of the screen, in magenta
  // clang-format on
}

TextScreen painted_test_picture() {
  TextScreen s;
  auto text = [&](int row, int col, std::string_view t, std::uint8_t attr) {
    for (char ch : t) s.put(row, col++, Cell{static_cast<std::uint8_t>(ch), attr});
  };
  auto blank = [&](int row, int from, int to, std::uint8_t attr) {
    for (int c = from; c <= to; ++c) s.put(row, c, Cell{' ', attr});
  };
  const std::uint8_t plain = make_attr(7, 0);
  for (int r = 1; r <= kRows; ++r) blank(r, 1, kCols, make_attr(7, 1));
  text(1, 1, "HOME", make_attr(7, 1));
  for (int c = 1; c <= kCols; ++c) text(3, c, std::string(1, static_cast<char>('0' + c % 10)), plain);
  text(4, 1, "WRAP", plain);
  text(6, 1, "YB", make_attr(14, 1));
  text(6, 3, "X", make_attr(4 + 16, 0));
  text(6, 4, "K", make_attr(0, 7));
  text(6, 5, "\xdb", make_attr(12, 0));
  blank(8, 1, 10, make_attr(7, 2));
  text(8, 11, std::string(30, 'x'), plain);
  blank(8, 41, 80, make_attr(7, 2));
  blank(10, 1, kCols, plain);
  text(12, 1, std::string(kCols, 'z'), plain);
  text(13, 1, std::string(40, 'z'), plain);
  blank(13, 41, kCols, make_attr(7, 5));
  for (int r = 14; r <= kRows; ++r) blank(r, 1, kCols, make_attr(7, 5));
  return s;
}

// The test picture as the intro shows it, its Enter prompt painted over it.
TextScreen painted_test_picture_and_prompt() {
  TextScreen want = painted_test_picture();
  for (std::size_t i = 0; i < kEnterPrompt.size(); ++i) {
    want.put(16, 25 + static_cast<int>(i), Cell{static_cast<std::uint8_t>(kEnterPrompt[i]), make_attr(7, 0)});
  }
  return want;
}

TEST(Commands, WhatACommandPaintsShowsCellForCell) {
  AppRun run([](AppDir& d) {
    d.write("PICTURE.ANS", test_picture());
    d.install("KRV1.EXE", "#!/bin/sh\ncat PICTURE.ANS\n");
  });
  run.wait_intro();
  EXPECT_EQ(differences(run.session.screen(), painted_test_picture_and_prompt()), "");
}

TEST(Commands, NothingAfterACtrlZIsPaintedTillTheCommandEnds) {
  // An .ans file with its SAUCE record after the Ctrl+Z, then more output of
  // the same command; the next command paints again.
  const std::string sauce = "\x1aSAUCE00KRV - a record no one should see" + std::string(90, ' ') + "\r\n\x1b[2J";
  AppRun run([&](AppDir& d) {
    d.write("PICTURE.ANS", test_picture() + sauce);
    d.install("KRV1.EXE", "#!/bin/sh\ncat PICTURE.ANS\nsleep 0.1\nprintf 'later\\033[2J'\n");
  });
  run.wait_intro();
  EXPECT_EQ(differences(run.session.screen(), painted_test_picture_and_prompt()), "");
  run.session.send(xterm::enter);
  run.wait_menu();
  EXPECT_EQ(differences(run.session.screen(), picture("MENUSCR")), "");
}

TEST(Commands, TheMenuBackdropShowsAsItsPicture) {
  AppRun run;
  run.to_menu();
  EXPECT_EQ(differences(run.session.screen(), picture("MENUSCR")), "");
}

// Rows 1-24 numbered, then the cursor left on row 25.
constexpr std::string_view kRowPainter =
    "#!/bin/sh\n"
    "i=1\n"
    "while [ $i -le 24 ]; do printf '\\033[%d;1Hrow %02d' $i $i; i=$((i+1)); done\n"
    "printf '\\033[25;1Hbottom'\n";

TEST(Commands, ACursorLeftOnRow25ScrollsTheTextRowsOnceBeforeTheNextOutput) {
  AppRun run([](AppDir& d) { d.install("KRV1.EXE", kRowPainter); });
  run.wait_intro();
  TextScreen want;
  auto text = [&](int row, int col, std::string_view t) {
    for (char ch : t) want.put(row, col++, Cell{static_cast<std::uint8_t>(ch), make_attr(7, 0)});
  };
  char label[8];
  for (int r = 1; r <= 23; ++r) {
    std::snprintf(label, sizeof label, "row %02d", r + 1);
    text(r, 1, label);
  }
  text(25, 1, "bottom");
  text(16, 25, kEnterPrompt);
  EXPECT_EQ(differences(run.session.screen(), want), "");
}

TEST(Commands, AMissingProgramLeavesTheInterpretersMessageAndTheRunGoesOn) {
  AppRun run([](AppDir& d) { d.remove("KRV1.EXE"); });
  run.wait_intro();
  run.expect_at(1, 1, "Bad command or file name");
  run.session.send(xterm::enter);
  run.wait_menu();
}

// ------------------------------------------------------------ the interpreter

// Stands in for the interpreter: appends the number of its arguments, the
// path it was started by, its arguments and the terminal type, one per line,
// to CALLS.LOG in the current directory, then says which command it was given.
constexpr std::string_view kLoggingInterpreter =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$#\" \"$0\" \"$@\" \"TERM=$TERM\" >>CALLS.LOG\n"
    "printf 'ran %s\\r\\n' \"$2\"\n";

struct InterpreterCase {
  const char* name;
  const char* variable;  // names the logging interpreter; nullptr: none does
  bool logged;           // the logging interpreter ran, not krvcmd
};
void PrintTo(const InterpreterCase& c, std::ostream* out) { *out << c.name; }

class InterpreterChoice : public ::testing::TestWithParam<InterpreterCase> {
 protected:
  AppDir elsewhere{AppDir::empty};  // the logging interpreter lives outside the application directory
  std::string logger = elsewhere.file("LOGCMD");
};

TEST_P(InterpreterChoice, IsTheOneComspecNames) {
  const InterpreterCase& c = GetParam();
  elsewhere.install("LOGCMD", kLoggingInterpreter);
  std::map<std::string, std::optional<std::string>> env = {{"COMSPEC", std::nullopt}};
  if (c.variable) env[c.variable] = logger;
  AppRun run({}, env);
  run.wait_intro();
  if (!c.logged) {
    // krvcmd ran the start-up commands: the data file has its program name.
    EXPECT_TRUE(run.dir.exists("KRV.EXE"));
    EXPECT_FALSE(run.dir.exists("KRVAPP.DAT"));
    EXPECT_FALSE(run.dir.exists("CALLS.LOG"));
    return;
  }
  run.session.send(xterm::enter);
  run.expect_at(1, 1, "ran MENUSCR.EXE");
  EXPECT_TRUE(run.dir.exists("KRVAPP.DAT"));
  auto logged_call = [&](std::string_view command) {
    return "2\n" + logger + "\n/C\n" + std::string(command) + "\nTERM=ansi\n";
  };
  EXPECT_EQ(run.dir.read("CALLS.LOG"), logged_call("ren KRVAPP.DAT KRV.EXE") + logged_call("KRV >nul") +
                                           logged_call("PREP >nul") + logged_call("KRV1.EXE") +
                                           logged_call("MENUSCR.EXE"));
}

INSTANTIATE_TEST_SUITE_P(Comspec, InterpreterChoice,
                         ::testing::Values(InterpreterCase{"unset", nullptr, false},
                                           InterpreterCase{"set", "COMSPEC", true},
                                           InterpreterCase{"lower_case_only", "comspec", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Interpreter, ThatCannotStartStopsAtTheFirstCommand) {
  AppRun run({}, {{"COMSPEC", "/nonexistent"}});
  run.expect_at(2, 1, "Illegal function call No line number in module KRV1     at address 0000:0002");
  run.expect_at(4, 1, "Hit any key to return to system");
  run.session.send(" ");
  EXPECT_EQ(run.wait_end(), 0);
  EXPECT_TRUE(run.dir.exists("KRVAPP.DAT"));
}

// ------------------------------------------------------------ the artist form

// Where each artist form question waits, page 1 first.
const std::vector<Pos> kArtistFields = fields(kArtistLayout);
// Types into the field and Enter.
void type_answer(AppRun& run, std::string_view text) {
  run.session.send(text);
  run.session.send(xterm::enter);
}

// "REN ARTIST.APP " + initials + "-ART.APP": 23 characters around the initials.
struct RenameCase {
  int initials_length;
  bool renamed;
};
void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.initials_length << " characters of initials"; }

class RenameLength : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenameLength, UpTo124CharactersRunsAndLongerStopsBeforeAnythingRuns) {
  ArtistAnswers a;
  a.personal[9] = std::string(static_cast<std::size_t>(GetParam().initials_length), 'I');
  const std::string renamed = a.personal[9] + "-ART.APP";
  AppRun run;
  run.to_menu();
  ASSERT_NO_FATAL_FAILURE(fill_form(run, artist_form(a), SIZE_MAX, ThenWait::for_nothing));
  if (GetParam().renamed) {
    run.wait_menu();
    EXPECT_FALSE(run.dir.exists("ARTIST.APP"));
    ASSERT_TRUE(run.dir.exists(renamed));
    EXPECT_EQ(run.dir.read(renamed), crlf_lines(artist_lines(a)));
    return;
  }
  run.expect_at(2, 1, "Illegal function call in line 130 of module KRV1     at address 0082:001A");
  EXPECT_FALSE(run.dir.exists(renamed));
  EXPECT_EQ(run.dir.read("ARTIST.APP"), crlf_lines(artist_lines(a)));
}

INSTANTIATE_TEST_SUITE_P(Initials, RenameLength, ::testing::Values(RenameCase{101, true}, RenameCase{102, false}),
                         [](const auto& param_info) { return std::to_string(param_info.param.initials_length); });

TEST(AppFile, AHangUpInTheMiddleOfAFormLeavesEveryPrintedLine) {
  const ArtistAnswers a;
  AppRun run;
  run.to_menu();
  ASSERT_NO_FATAL_FAILURE(fill_form(run, artist_form(a), 6));
  run.session.signal(SIGHUP);
  EXPECT_EQ(run.wait_end(), 0);
  EXPECT_EQ(run.dir.read("ARTIST.APP"), crlf_lines(artist_lines(a, 6)));
}

// A small file system of its own mounted over the application directory, so
// the disk can be filled without touching anyone else's.
class SmallDisk {
 public:
  SmallDisk() = default;
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // After the run's own clean-up, which cannot remove the mount point.
  ~SmallDisk() {
    if (mounted_.empty()) return;
    ::umount2(mounted_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(mounted_, ec);
  }

  static bool can_mount() {
    AppDir probe(AppDir::empty);
    if (::mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    ::umount2(probe.path().c_str(), MNT_DETACH);
    return true;
  }

  // Moves the directory's files onto a new small disk mounted over it, then
  // fills that disk so that `free_bytes` stay free.
  void lay_out(AppDir& dir, std::size_t free_bytes) {
    AppDir stash(AppDir::empty);
    for (const std::string& f : dir.files()) {
      fs::copy_file(dir.file(f), stash.file(f));
      dir.remove(f);
    }
    ASSERT_EQ(::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    mounted_ = dir.path();
    for (const std::string& f : stash.files()) fs::copy_file(stash.file(f), dir.file(f));

    const int fd = ::open(dir.file("FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'f');
    off_t size = 0;
    for (;;) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      size += n;
    }
    // A full disk ends on a whole page: giving pages back frees exactly that.
    const off_t page = 4096;
    ASSERT_EQ(::ftruncate(fd, size - static_cast<off_t>((free_bytes + page - 1) / page) * page), 0);
    ::close(fd);
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &st), 0);
    ASSERT_EQ(st.f_bavail * st.f_frsize, free_bytes);
  }

 private:
  std::string mounted_;
};

TEST(AppFile, AFullDiskStopsTheFormAndKeepsEveryLineBeforeTheFailingOne) {
  if (geteuid() != 0 || !SmallDisk::can_mount()) GTEST_SKIP() << "no small file system can be mounted here";
  ArtistAnswers a;
  for (std::size_t i = 0; i < a.personal.size(); ++i) a.personal[i] = std::string(250, static_cast<char>('a' + i));
  SmallDisk disk;
  AppRun run([&](AppDir& d) { disk.lay_out(d, 4096); });
  run.to_menu();
  run.choose(0);
  int failing = -1;
  for (int i = 0; i < 14 && failing < 0; ++i) {
    wait_field(run, kArtistFields[i]);
    type_answer(run, a.personal[i]);
    const Pos next = i + 1 < 14 ? kArtistFields[i + 1] : Pos{0, 0};
    ASSERT_TRUE(run.session.wait_for([&](const Screen& s) {
      return s.contains("Disk full") || (s.cursor().row == next.row && s.cursor().col == next.col);
    })) << run.session.screen().dump();
    if (run.session.screen().contains("Disk full")) failing = i;
  }
  ASSERT_GE(failing, 0) << "the disk never filled";
  ASSERT_TRUE(run.session.wait_for_text("Disk full in line 30 of module KRV1     at address 001E:"))
      << run.session.screen().dump();

  // The lines before the failing one are whole, and not a byte of that one got in.
  ASSERT_GT(artist_lines(a, failing + 1).size(), artist_lines(a, failing).size()) << "the failing answer writes a line";
  EXPECT_EQ(run.dir.read("ARTIST.APP"), crlf_lines(artist_lines(a, failing)));

  ASSERT_TRUE(run.session.wait_for_text("Hit any key to return to system")) << run.session.screen().dump();
  run.session.send(" ");
  EXPECT_EQ(run.wait_end(), 0);
}

// ------------------------------------------------------------ standard output and ending

TEST(Ending, AStopWithStandardOutputInAFileWritesTheReportThereAndEndsAtOnce) {
  AppRun run([](AppDir& d) { d.remove("FORMD1.EXE"); }, {},
             [](SessionOptions& o) { o.stdout_path = o.dir + "/REPORT.TXT"; });
  run.to_menu();
  run.choose(4);
  run.expect_at(23, 23, kEnterPrompt);
  run.session.send(xterm::enter);
  EXPECT_EQ(run.wait_end(), 0);
  EXPECT_EQ(run.dir.read("REPORT.TXT"), "\r\nFile not found in line 110 of module KRV1     at address 006E:0007\r\n");
  EXPECT_FALSE(run.session.screen().contains("File not found"));
  EXPECT_FALSE(run.session.screen().contains("Hit any key"));
}

// ------------------------------------------------------------ while a command runs

TEST(Commands, AKeyTypedWhileACommandRunsIsReadAfterIt) {
  AppRun run([](AppDir& d) { d.install("KRV1.EXE", "#!/bin/sh\nprintf painting\nsleep 0.5\n"); });
  ASSERT_TRUE(run.session.wait_for_text("painting")) << run.session.screen().dump();
  run.session.send(xterm::enter);
  run.wait_menu();
}

// A display program that reads keys gets those typed while it runs, as the
// terminal sent them; the program gets the ones it left, in order, once.
TEST(Commands, AKeyTypedWhileACommandRunsIsTheCommandsToReadAndTheRestComeBack) {
  struct Case {
    int reads;
    std::string typed;
    std::string report;  // what the command read
    std::string left;    // what reaches the first answer of the form after it
  };
  const Case cases[] = {
      {4, "WXYZ", "read 57 58 59 5a done", ""},
      {0, "WXYZ", "read done", "WXYZ"},
      {2, "WXYZ", "read 57 58 done", "YZ"},
      {4, "\x1b[A\r", "read 1b 5b 41 0d done", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const std::string reader = "#!/bin/sh\nexec " + std::string(E2E_KEY_READER_PATH) + " " + std::to_string(c.reads) +
                               " " + std::to_string(c.typed.size()) + "\n";
    AppRun run([&](AppDir& d) { d.install("FORMA1.EXE", reader); });
    run.to_menu();
    run.session.send(xterm::enter);
    run.expect_at(1, 1, "ready");
    run.session.send(c.typed);
    run.expect_at(2, 1, c.report);
    // A key typed after the command comes after those it left.
    run.session.send("Q");
    run.expect_at(10, 9, c.left + "Q");
    wait_field(run, {10, 9 + static_cast<int>(c.left.size()) + 1});
  }
}

TEST(Commands, ABreakWhileACommandRunsGoesToTheCommandAndIsNotRecorded) {
  // Runs until it is interrupted.
  constexpr std::string_view kEndless =
      "#!/bin/sh\n"
      "trap 'printf \"interrupted\"; exit 3' INT\n"
      "printf painting\n"
      "while :; do sleep 1; done\n";
  AppRun run([&](AppDir& d) { d.install("KRV1.EXE", kEndless); });
  ASSERT_TRUE(run.session.wait_for_text("painting")) << run.session.screen().dump();
  run.session.send(xterm::ctrl_break);
  run.wait_intro();
  EXPECT_TRUE(run.session.screen().contains("interrupted"));
  EXPECT_FALSE(run.session.screen().contains("*Break*"));
  run.session.send(xterm::enter);
  run.wait_menu();
}

}  // namespace
}  // namespace krv::e2e
