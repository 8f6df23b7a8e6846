// The road around the forms, end to end in a copy of the shipped application
// directory: the start-up and its Enter prompt, the role menu, the quit
// sequence and its clean-up, and a new run after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app_steps.h"
#include "terminal/ending.h"
#include "settings/settings.h"

namespace krv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Nothing the program does for a dropped key can be waited for, so a dropped
// key is given this long to show anything at all.
constexpr auto kQuiet = 200ms;

// Keys with no meaning at either Enter prompt; Esc goes before Tab, so it is
// told from a key sequence without waiting.
const std::string kPromptJunk = std::string(xterm::up) + std::string(xterm::down) + std::string(xterm::left) +
                                std::string(xterm::right) + std::string(xterm::f1) + "\x1b" + std::string(xterm::tab) +
                                std::string(xterm::ctrl_c) + "xQ07";
const std::string kMenuJunk = std::string(xterm::left) + std::string(xterm::right) + std::string(xterm::home) +
                              std::string(xterm::end) + std::string(xterm::pgup) + std::string(xterm::pgdn) + "\x1b" +
                              std::string(xterm::tab) + std::string(xterm::ctrl_c) + "aZ19";

TextScreen with_prompt(TextScreen base, int row, int col) {
  base.move_cursor(row, col);
  base.set_color(7, 0);
  base.print_line(kEnterPrompt);
  return base;
}

// The backdrop with the five entries in these foregrounds on black.
constexpr int N = 8, H = 15;
using EntryColours = std::array<int, 5>;
TextScreen menu_with(const EntryColours& fg) {
  TextScreen s = picture("MENUSCR");
  for (std::size_t i = 0; i < fg.size(); ++i) {
    const MenuEntry& e = kMenu[i];
    int col = e.col;
    for (char ch : e.text) s.put(e.row, col++, Cell{static_cast<std::uint8_t>(ch), make_attr(fg[i], 0)});
  }
  return s;
}

// Types keys that must change nothing, and checks that nothing comes back.
void expect_dropped(PtySession& s, std::string_view keys) {
  // The cursor is hidden last, once the program waits.
  ASSERT_TRUE(s.wait_for([](const Screen& now) { return !now.cursor().visible; })) << s.screen().dump();
  const Screen before = s.screen();
  const std::size_t seen = s.output().size();
  s.send(keys);
  EXPECT_FALSE(s.wait_for_output(seen, kQuiet)) << "a dropped key drew something";
  EXPECT_EQ(s.screen().dump(), before.dump());
}

// ---- start-up

TEST(StartUp, NamesTheDataFileKrvExeAndShowsThePromptOverTheIntro) {
  AppRun run;
  run.wait_intro();
  expect_screen(run.session, with_prompt(picture("KRV1"), 16, 25));
  EXPECT_TRUE(run.dir.exists("KRV.EXE"));
  EXPECT_FALSE(run.dir.exists("KRVAPP.DAT"));
}

TEST(StartUp, DropsEveryOtherKeyAtThePrompt) {
  AppRun run;
  run.wait_intro();
  expect_dropped(run.session, kPromptJunk);
  run.session.send(xterm::enter);
  expect_screen(run.session, picture("MENUSCR"));
}

// Each is one Enter: the menu after it is still in artist, so cursor down and
// Enter start the coder form (a second Enter would have started the artist's).
TEST(StartUp, EnterInEveryFormGoesOnOnce) {
  const struct {
    std::string_view name, bytes;
  } cases[] = {{"main block", "\r"}, {"keypad", xterm::keypad_enter}, {"LF", "\n"}, {"CR LF", "\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppRun run;
    run.wait_intro();
    run.session.send(c.bytes);
    expect_screen(run.session, picture("MENUSCR"));
    run.choose(1);
    expect_screen(run.session, picture("FORMC1"));
  }
}

// Typed before the prompt shows: "x" is read and dropped by the wait, the CR
// ends it, and cursor down and Enter are left for the menu.
TEST(StartUp, KeysTypedWhileTheStartUpProgramsRunAreReadOnePerPoll) {
  AppRun run;
  run.session.send("x\r" + std::string(xterm::down) + "\r");
  expect_screen(run.session, picture("FORMC1"));
}

// An earlier run stopped before its quit left the data file as KRV.EXE.
TEST(StartUp, GoesOnWithTheKrvExeOfAnEarlierRun) {
  AppRun run([](AppDir& d) {
    d.write("KRV.EXE", d.read("KRVAPP.DAT"));
    fs::permissions(d.file("KRV.EXE"), fs::perms::owner_all);
    d.remove("KRVAPP.DAT");
  });
  run.to_menu();
  expect_screen(run.session, picture("MENUSCR"));
  EXPECT_TRUE(run.dir.exists("KRV.EXE"));
  EXPECT_FALSE(run.dir.exists("KRVAPP.DAT"));
}

// ---- the role menu

class Menu : public ::testing::Test {
 protected:
  // The menu paints nothing until the first move: the backdrop alone.
  void SetUp() override {
    run.to_menu();
    expect_screen(run.session, picture("MENUSCR"));
  }
  AppRun run;
};

TEST_F(Menu, MovesWrapAndRepaintTheirEntries) {
  // clang-format off
  const struct {
    std::string_view key;
    const char* to;
    EntryColours colours;  // artist, coder, musician, distro, quit to dos
  } moves[] = {
      {xterm::up, "quit to dos", {N, N, N, N, H}},   // wraps upwards
      {xterm::down, "artist", {H, N, N, N, N}},      // and downwards
      {xterm::down, "coder", {N, H, N, N, N}},       // five downs walk round
      {xterm::down, "musician", {N, N, H, N, N}},
      {xterm::down, "distro", {N, N, N, H, N}},
      {xterm::down, "quit to dos", {N, N, N, N, H}},
      {xterm::down, "artist", {H, N, N, N, N}},
      {xterm::up, "quit to dos", {N, N, N, N, H}},   // and five ups
      {xterm::up, "distro", {N, N, N, H, N}},
      {xterm::up, "musician", {N, N, H, N, N}},
      {xterm::up, "coder", {N, H, N, N, N}},
      {xterm::up, "artist", {H, N, N, N, N}},
  };
  // clang-format on
  int i = 0;
  for (const auto& m : moves) {
    SCOPED_TRACE(testing::Message() << "move " << ++i << " to " << m.to);
    run.session.send(m.key);
    expect_screen(run.session, menu_with(m.colours));
  }
}

TEST_F(Menu, KeysTypedTogetherAreTakenInOrder) {
  run.choose(2);
  expect_screen(run.session, picture("FORMM1"));
}

// Had any of them moved or chosen, the cursor down after them would not show
// the coder entry highlighted over the backdrop.
TEST_F(Menu, OtherKeysChangeNothing) {
  run.session.send(kMenuJunk);
  run.session.send(xterm::down);
  expect_screen(run.session, menu_with({N, H, N, N, N}));
}

TEST_F(Menu, CtrlBackslashBreaksTheRunWhereItStands) {
  // Where the backdrop leaves the cursor; the terminal's hidden cursor need
  // not stand there.
  const TextScreen backdrop = picture("MENUSCR");
  run.session.send(xterm::ctrl_break);
  run.expect_at(backdrop.row(), backdrop.col(), "*Break*");
  run.expect_at(backdrop.row() + 1, 1, kEndPrompt);
  run.session.send("x");
  EXPECT_EQ(run.wait_end(), 0);
  EXPECT_TRUE(run.dir.exists("KRV.EXE")) << "a break does no clean-up";
  EXPECT_TRUE(run.dir.exists("MENUSCR.EXE"));
}

TEST_F(Menu, IsBackInArtistAfterAForm) {
  run.choose(2);
  expect_screen(run.session, picture("FORMM1"));
  ASSERT_TRUE(run.session.wait_for([](const Screen& s) { return s.cursor().row == 10; }));
  // Fourteen personal details, the kind of music, seven Other Info lines.
  for (int i = 0; i < 14 + 1 + 7; ++i) run.answer("");
  expect_screen(run.session, picture("MENUSCR"));
  run.session.send(xterm::down);
  expect_screen(run.session, menu_with({N, H, N, N, N}));
}

// ---- the quit sequence

// clang-format off
constexpr std::array<std::string_view, 12> kDeleted = {
    "FORMD1.EXE", "FORMD2.EXE", "PREP.EXE",   "KRV1.EXE",   "FORMC1.EXE",  "FORMC2.EXE",
    "FORMA1.EXE", "FORMA2.EXE", "FORMM1.EXE", "FORMM2.EXE", "MENUSCR.EXE", "KRVEND.EXE"};
// clang-format on

void to_end_screen(AppRun& run) {
  run.to_menu();
  run.session.send(std::string(xterm::up) + std::string(xterm::enter));
  run.expect_at(23, 23, kEnterPrompt);
}

TextScreen closing_screen() {
  TextScreen s;
  // clang-format off
  for (const std::string& line :
       {std::string("KRv APP GENERATOR CODED BY: ZERLIN"), std::string("ANSi'S DONE BY PALOVEX"),
        std::string("LAYOUT BY DRUSKA"), std::string(),
        std::string("ZiP UP YOUR APP WiTH AT LEAST 3 PEiCES OF YOUR LATEST WORK"),
        "AND UPLOAD iT TO THE VOLTHAVEN AT " + Settings{}.board_number,
        std::string("LOGiN: KRVAPP   PASSWORD: (NO PASSWORD REQUiRED)")}) {
    // clang-format on
    s.print_line(line);
  }
  return s;
}

TEST(Quit, TakesOnlyEnterThenCleansUpAndSignsOff) {
  AppRun run([](AppDir& d) { d.write("JD-MUS.APP", "JD's Real Name is: J D\r\n"); });
  to_end_screen(run);
  expect_screen(run.session, with_prompt(picture("KRVEND"), 23, 23));
  expect_dropped(run.session, kPromptJunk);
  run.session.send(xterm::enter);
  EXPECT_EQ(run.wait_end(), 0);
  EXPECT_EQ(differences(run.session.screen(), closing_screen()), "");
  EXPECT_EQ(run.dir.files(), (std::vector<std::string>{"JD-MUS.APP", "KRVAPP.DAT"}));
}

// A missing file stops the deletions where it stands in the list.
TEST(Quit, StopsAtAMissingDisplayProgram) {
  // Before the deletions: clear, colour, end screen, cursor, prompt, the wait.
  constexpr int kStepsBefore = 6;
  for (const std::size_t missing : {std::size_t{0}, kDeleted.size() - 1}) {
    const std::string name(kDeleted[missing]);
    SCOPED_TRACE(name);
    AppRun run([&](AppDir& d) { d.remove(name); });
    to_end_screen(run);
    TextScreen end_screen = picture("KRVEND");
    if (name == "KRVEND.EXE") {
      // The cleared screen with the interpreter's complaint.
      end_screen = TextScreen();
      end_screen.print_line("Bad command or file name");
    }
    expect_screen(run.session, with_prompt(end_screen, 23, 23));
    run.session.send(xterm::enter);

    char address[16];
    std::snprintf(address, sizeof address, "006E:%04X", kStepsBefore + static_cast<int>(missing) + 1);
    const std::string report = "File not found in line 110 of module KRV1     at address " + std::string(address);
    EXPECT_TRUE(run.session.wait_for_text(report)) << report << "\n" << run.session.screen().dump();
    EXPECT_TRUE(run.session.wait_for_text(kEndPrompt)) << run.session.screen().dump();
    for (std::size_t i = 0; i < kDeleted.size(); ++i) {
      EXPECT_EQ(run.dir.exists(std::string(kDeleted[i])), i > missing) << kDeleted[i];
    }
    EXPECT_TRUE(run.dir.exists("KRV.EXE"));
    EXPECT_FALSE(run.dir.exists("KRVAPP.DAT"));
    run.session.send("x");
    EXPECT_EQ(run.wait_end(), 0);
  }
}

// What ./run does before every run: the display programs back in place.
void lay_out_again(const AppDir& dir) {
  for (const auto& e : fs::directory_iterator(kAppDirSource)) {
    fs::copy_file(e.path(), dir.file(e.path().filename().string()), fs::copy_options::overwrite_existing);
  }
}

TEST(Quit, ANewRunAfterItStartsAsTheFirst) {
  AppRun run;
  to_end_screen(run);
  run.session.send(xterm::enter);
  ASSERT_EQ(run.wait_end(), 0);
  lay_out_again(run.dir);
  PtySession again(krvapp_options(run.dir.path()));
  ASSERT_TRUE(again.wait_for_text(kEnterPrompt)) << again.screen().dump();
  again.send(xterm::enter);
  expect_screen(again, picture("MENUSCR"));
  EXPECT_TRUE(run.dir.exists("KRV.EXE"));
}

// ./run's own layout step, in a stand-in tree whose build and dependency steps
// do nothing: the applications written by earlier runs stay, a KRV.EXE left by
// a stopped run goes, the settings file is put in only where there is none.
TEST(RunScript, LaysTheDirectoryOutAfreshAndKeepsTheApplications) {
  const AppDir root(AppDir::empty);
  const fs::path r(root.path());
  fs::copy_file(fs::path(KRV_SCREENS_DIR) / ".." / "run", r / "run");
  fs::create_directories(r / "tools");
  root.write("tools/deps.sh", "krv_install_deps() { :; }\nkrv_build() { :; }\n");
  fs::create_directories(r / "build");
  fs::copy(kAppDirSource, r / "build" / "appdir");
  root.write("build/krvapp", "#!/bin/sh\nexit 0\n");
  fs::permissions(r / "build" / "krvapp", fs::perms::owner_all);
  fs::create_directories(r / "app");
  root.write("app/JD-MUS.APP", "kept");
  root.write("app/MUSiC.APP", "kept");
  root.write("app/KRV.EXE", "left by a stopped run");
  fs::create_directories(r / "src" / "settings");
  root.write("src/settings/krvapp.conf", "# the shipped one\n");

  const std::string command = "bash '" + (r / "run").string() + "' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  std::vector<std::string> want = {"JD-MUS.APP", "MUSiC.APP"};
  for (const auto& e : fs::directory_iterator(kAppDirSource)) want.push_back(e.path().filename().string());
  std::sort(want.begin(), want.end());
  std::vector<std::string> got;
  for (const auto& e : fs::directory_iterator(r / "app")) got.push_back(e.path().filename().string());
  std::sort(got.begin(), got.end());
  want.push_back("krvapp.conf");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(root.read("app/JD-MUS.APP"), "kept");
  EXPECT_EQ(root.read("app/krvapp.conf"), "# the shipped one\n");

  root.write("app/krvapp.conf", "board_name = MINE\n");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(root.read("app/krvapp.conf"), "board_name = MINE\n");
}

}  // namespace
}  // namespace krv::e2e
