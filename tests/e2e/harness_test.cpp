// The harness itself, against a small painter program whose screen is known.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "harness.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;

// `cp437` has to reach both ends of the wire: the argument switches the painter's output, while
// TERM=ansi steers the harness's own choice, because `o.cp437` stays unset here. Setting only one
// would have the emulator decode bytes in the wrong encoding.
SessionOptions painter(bool cp437) {
  SessionOptions o;
  o.program = E2E_FIXTURE_PATH;
  if (cp437) {
    o.args = {"cp437"};
    o.env["TERM"] = "ansi";
  }
  return o;
}

// The painter is up once the terminal has answered its position query.
class Painter : public ::testing::TestWithParam<bool> {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a half-painted
  // screen.
  void SetUp() override { ASSERT_TRUE(s.wait_for_text("dsr ")) << s.screen().dump(); }
  // Built with the fixture object, so each test and wire gets its own process and pty, already
  // running when SetUp waits on it.
  PtySession s{painter(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(Wire, Painter, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "cp437" : "utf8"; });

// `want` lists the CP437 code, foreground, background and blink. Colours use DOS numbering: yellow
// is 6, and bold adds 8, giving the 14 expected in row 2.
struct CellCase {
  int row, col;
  ScreenCell want;
};

TEST_P(Painter, ReadsCodesAndDosColours) {
  // clang-format off
  const CellCase cases[] = {
      {1, 1, {'P', 7, 0, false}},    // default colours
      {2, 5, {'B', 14, 1, false}},   // bold yellow on blue: bright
      {2, 10, {'t', 14, 1, false}},
      {2, 11, {' ', 7, 0, false}},   // after SGR 0
      {3, 1, {'N', 12, 3, false}},   // 91 on cyan
      {4, 1, {'R', 6, 0, false}},    // 24-bit AA5500: brown
      {5, 1, {'B', 4, 0, true}},     // blinking red
      {6, 1, {0xB0, 7, 0, false}},   // shades and block
      {6, 2, {0xB1, 7, 0, false}},
      {6, 3, {0xB2, 7, 0, false}},
      {6, 4, {0xDB, 7, 0, false}},
      {6, 5, {0x80, 7, 0, false}},   // 0x80-0x9F are glyphs, not C1 controls
      {6, 6, {0x9A, 7, 0, false}},
      {6, 7, {0x9B, 7, 0, false}},
      {6, 8, {0xE1, 7, 0, false}},
      {6, 9, {' ', 7, 0, false}},
      {25, 75, {'e', 7, 0, false}},
  };
  // clang-format on
  Screen screen = s.screen();
  for (const CellCase& c : cases) {
    EXPECT_EQ(screen.cell(c.row, c.col), c.want) << "at " << c.row << "," << c.col;
  }
  // The loop's checks are non-fatal, so every wrong cell is listed first and the picture is
  // printed just once.
  if (HasFailure()) ADD_FAILURE() << screen.dump();
  // Five letters and 75 blanks fill the 80 columns; cells never painted read back as spaces.
  EXPECT_EQ(screen.row_text(1), "Plain" + std::string(75, ' '));
  EXPECT_TRUE(screen.contains("\xb0\xb1\xb2\xdb"));
  EXPECT_FALSE(screen.contains("Plainly"));
}

TEST_P(Painter, AnswersThePositionQueryAndTracksTheCursor) {
  // The painter prints the reply it received, so this and the cursor check below must agree on row
  // 10, column 20.
  EXPECT_TRUE(s.screen().contains("dsr 10;20R"));
  EXPECT_EQ(s.screen().cursor(), (CursorState{10, 20, true, 2}));
}

TEST_P(Painter, DeliversKeysAsTyped) {
  const struct {
    std::string_view bytes, report;
  } cases[] = {
      {"\x1b[A", "key 1b 5b 41"},
      {"\r", "key 0d"},
      {"a", "key 61"},
      {"\xc3\xa9", "key c3 a9"},
  };
  // Each report is awaited before the next key goes out, so two keys cannot arrive in one read.
  // The last case is a two-byte UTF-8 letter, which must arrive unconverted on the CP437 wire too.
  for (const auto& c : cases) {
    s.send(c.bytes);
    EXPECT_TRUE(s.wait_for_text(c.report)) << c.report << "\n" << s.screen().dump();
  }
}

TEST_P(Painter, SeesTheProgramsTerminalModes) {
  termios t = s.modes();
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  // With ICRNL set, Enter would reach the program as 0a instead of the 0d expected above.
  EXPECT_EQ(t.c_iflag & ICRNL, 0u);
  EXPECT_NE(t.c_lflag & ISIG, 0u);
}

TEST_P(Painter, ResizeReachesTheProgram) {
  s.resize(30, 100);
  // The text shows that the program noticed the new size; the two checks after it cover the
  // emulator's side.
  EXPECT_TRUE(s.wait_for_text("size 30x100")) << s.screen().dump();
  EXPECT_EQ(s.screen().rows(), 30);
  EXPECT_EQ(s.screen().cols(), 100);
}

TEST_P(Painter, ReportsHowTheProgramEnded) {
  // A timed-out wait leaves the child running and the session usable, so the key below can still
  // end it.
  EXPECT_EQ(s.wait_exit(50ms), std::nullopt);  // still waiting for a key
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 7);
  EXPECT_FALSE(s.wait_for_text("never shown")) << "the terminal has closed: no wait";
  EXPECT_TRUE(s.output().find("Plain") != std::string::npos);
}

TEST(PtySession, SignalEndsTheProgram) {
  PtySession s(painter(false));
  // Waiting first makes sure the signal hits the painter once it is up, not during its start.
  ASSERT_TRUE(s.wait_for_text("dsr "));
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

TEST(PtySession, StartsInACleanEnvironmentWithTheOverrides) {
  AppDir dir(AppDir::empty);
  SessionOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "pwd; env; tty"};
  o.dir = dir.path();
  o.env = {{"LANG", std::nullopt}, {"KRV_PROBE", "yes"}};
  PtySession s(o);
  ASSERT_EQ(s.wait_exit(), 0);
  const std::string& out = s.output();
  // The path is resolved because the temporary directory may be reached through a symlink. Line
  // ends are CR LF since the terminal turns each newline into both.
  EXPECT_NE(out.find(std::filesystem::canonical(dir.path()).string() + "\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("KRV_PROBE=yes\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TERM=xterm-256color\r\n"), std::string::npos) << out;
  // The base environment sets LANG, so its absence shows that a nullopt override removes a
  // variable.
  EXPECT_EQ(out.find("LANG="), std::string::npos) << out;
  EXPECT_EQ(out.find("COMSPEC="), std::string::npos) << out;
  EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << "the pty is the controlling terminal\n" << out;
}

TEST(PtySession, ThrowsWhenTheProgramCannotStart) {
  SessionOptions o;
  o.program = "/nonexistent/krv";
  // Braces are needed: `PtySession(o);` would be parsed as declaring a variable named `o`.
  EXPECT_THROW(PtySession{o}, std::runtime_error);
}

TEST(AppDir, IsAFreshCopyRemovedAfterUse) {
  // Declared outside the block so the path outlives both directories and can be checked after
  // their destructors ran.
  std::string path;
  {
    AppDir a, b;
    path = a.path();
    EXPECT_NE(a.path(), b.path());
    ASSERT_TRUE(a.exists("KRVAPP.DAT"));
    std::vector<std::string> built;
    for (const auto& e : std::filesystem::directory_iterator(kAppDirSource)) {
      built.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order, whereas files() returns sorted names.
    std::sort(built.begin(), built.end());
    EXPECT_EQ(a.files(), built);
    a.write("A.TXT", "x\r\n");
    EXPECT_EQ(a.read("A.TXT"), "x\r\n");
    // Both copies are alive here, so a file written to one must not show up in the other.
    EXPECT_FALSE(b.exists("A.TXT"));
    EXPECT_TRUE(AppDir(AppDir::empty).files().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace krv::e2e
