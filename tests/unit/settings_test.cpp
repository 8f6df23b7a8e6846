/*
 * Checks how settings text becomes the two closing lines and the typed options, and how a bad line
 * is reported by its number and reason. Text goes through parse_settings, which gives Settings or
 * a SettingsError; load_settings puts checks on the file itself in front and gives Settings or a
 * finished message that starts with the path. The tests unwrap good parses with ok, which records
 * an unexpected error and lets the test go on. Tests that write krvapp.conf first enter a
 * temporary directory, which must live as long as they use the relative name.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "temp_dir.h"

namespace krv {
namespace {

// The result refers into `r`, so a caller passing a temporary must copy it or use it within the
// same expression, as the tests here do.
const Settings& ok(const std::variant<Settings, SettingsError>& r) {
  // Static because a reference to it is returned; after an error the caller goes on with default
  // settings, so its later expectations may fail as well.
  static const Settings none;
  if (const auto* e = std::get_if<SettingsError>(&r)) {
    ADD_FAILURE() << "line " << e->line << ": " << e->what;
    return none;
  }
  return std::get<Settings>(r);
}

TEST(Settings, DefaultsAreTodaysClosingLines) {
  const Settings s = ok(parse_settings(""));
  EXPECT_EQ(upload_line(s), "AND UPLOAD iT TO THE VOLTHAVEN AT [612]555-0147");
  EXPECT_EQ(login_line(s), "LOGiN: KRVAPP   PASSWORD: (NO PASSWORD REQUiRED)");
}

TEST(Settings, EveryKeyCommentsBlanksAndEncodings) {
  const Settings s =
      ok(parse_settings("# a comment\n"
                        "\n"
                        "   # an indented comment = not a key\n"
                        "board_number=[555]123-4567\r\n"
                        "  board_name   =   the LAST RESORT  \n"
                        "login = GUEST\n"
                        "password = caf\xC3\xA9 \xE2\x96\x88\n"));  // UTF-8: e acute, full block
  // This line ended in CRLF, and the carriage return is not part of the value.
  EXPECT_EQ(s.board_number, "[555]123-4567");
  // Blanks around the key and the value are dropped, the one inside the value stays.
  EXPECT_EQ(s.board_name, "the LAST RESORT");
  EXPECT_EQ(s.login, "GUEST");
  // C3 A9 shrinks to the one byte 82 and E2 96 88 to the one byte DB, so values are held one byte
  // to a column.
  EXPECT_EQ(s.password, "caf\x82 \xDB");  // as CP437
  const Settings line = ok(parse_settings("line_minutes = 1440\nline_charset = utf8\nline_nodes = 2\n"));
  EXPECT_EQ(line.line_minutes, 1440);
  EXPECT_EQ(line.line_charset, "utf8");
  EXPECT_EQ(line.line_nodes, 2);
  // A key that was not given leaves the optional empty, which keeps it apart from a given 300.
  EXPECT_EQ(s.escape_wait_ms, std::nullopt);
  EXPECT_EQ(ok(parse_settings("escape_wait = 300\n")).escape_wait_ms, 300);
  // CP437 bytes that are not UTF-8 stand as they are.
  EXPECT_EQ(ok(parse_settings("board_name = \x82t\x82\n")).board_name, "\x82t\x82");
  EXPECT_FALSE(s.group_reads_applications);
  EXPECT_TRUE(ok(parse_settings("group_reads_applications = yes\n")).group_reads_applications);
  // A value may hold '=' and '#'.
  EXPECT_EQ(ok(parse_settings("password = a=b #1\n")).password, "a=b #1");
  // A UTF-8 byte-order mark, as some editors write it, is not part of the first key.
  EXPECT_EQ(ok(parse_settings("\xEF\xBB\xBF"
                              "board_name = MARKED\n"))
                .board_name,
            "MARKED");
}

TEST(Settings, BadLinesNameTheLine) {
  struct Case {
    const char* text;
    int line;
    const char* what;
  };
  // The fixed text with an empty name is 38 columns, so this is 80 - 38 + 1 = 43 letters and the
  // closing line comes to 81, one too many.
  const std::string long_name(80 - std::string("AND UPLOAD iT TO THE  AT [612]555-0147").size() + 1, 'X');
  // 42 letters, which make the line exactly 80 columns.
  const std::string fits(long_name.size() - 1, 'X');
  const std::string too_long = "# fine\nboard_name = " + long_name + "\n";
  const Case cases[] = {
      {"colour = 7\n", 1, "unknown key \"colour\""},
      {"group_reads_applications = 1\n", 1, "the value of group_reads_applications is yes or no"},
      {"line_minutes = 0\n", 1, "the value of line_minutes is not a whole number from 1 to 1440"},
      {"line_nodes = 3x\n", 1, "the value of line_nodes is not a whole number from 1 to 999"},
      {"line_charset = latin1\n", 1, "the value of line_charset is not auto, utf8 or cp437"},
      {"\n\nboard_name VOLTHAVEN\n", 3, "no \"=\" between a key and its value"},
      {"Board_Name = X\n", 1, "unknown key \"Board_Name\""},
      {"password = \xE2\x82\xAC\n", 1, "the value of password has a character CP437 lacks"},  // euro sign
      {too_long.c_str(), 2, "the value of board_name makes its closing line 81 columns long; 80 is the most"},
      {"login = A\n# again:\n login = B\n", 3, "login is given twice, on lines 1 and 3"},
      {"escape_wait = 0.3\n", 1, "the value of escape_wait is not a number of milliseconds from 1 to 5000"},
      {"escape_wait = 0\n", 1, "the value of escape_wait is not a number of milliseconds from 1 to 5000"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "login = A\n",
       1,
       "unknown key \"\xEF\xBB\xBF"
       "login\""},  // one mark only
  };
  for (const Case& c : cases) {
    const auto r = parse_settings(c.text);
    const auto* e = std::get_if<SettingsError>(&r);
    // Fatal, because `e` is dereferenced next; it also ends the test at the first text that is
    // wrongly accepted.
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_EQ(e->line, c.line) << c.text;
    EXPECT_EQ(e->what, c.what) << c.text;
  }
  // The other side of the limit: 80 columns are still accepted.
  EXPECT_EQ(upload_line(ok(parse_settings("board_name = " + fits + "\n"))).size(), 80u);
}

TEST(Settings, TheShippedFileGivesTheDefaults) {
  const auto shipped = load_settings(KRV_SHIPPED_SETTINGS);
  // The message is taken from the variant only when the assertion fails, and then it does hold the
  // string.
  ASSERT_TRUE(std::holds_alternative<Settings>(shipped)) << std::get<std::string>(shipped);
  const Settings& s = std::get<Settings>(shipped);
  const Settings defaults;
  EXPECT_EQ(upload_line(s), upload_line(defaults));
  EXPECT_EQ(login_line(s), login_line(defaults));
  // And it names every key with its default, commented out.
  std::ifstream in(KRV_SHIPPED_SETTINGS);
  // Read whole, line ends included: the newline closing each expected line refuses a default with
  // anything after it.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line :
       {"# board_number = [612]555-0147\n", "# board_name = VOLTHAVEN\n", "# login = KRVAPP\n",
        "# password = (NO PASSWORD REQUiRED)\n", "# group_reads_applications = no\n", "# escape_wait = 300\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(Settings, FileMissingUnreadableOrBad) {
  testing::TempCurrentDir dir("krv-settings");
  auto loaded = load_settings("krvapp.conf");
  ASSERT_TRUE(std::holds_alternative<Settings>(loaded));  // no file: the defaults
  EXPECT_EQ(std::get<Settings>(loaded).board_name, "VOLTHAVEN");

  // The unnamed stream closes at the end of the statement, so the text is on disk before it is
  // loaded.
  std::ofstream("krvapp.conf") << "board_name = OTHER\nnonsense\n";
  loaded = load_settings("krvapp.conf");
  ASSERT_TRUE(std::holds_alternative<std::string>(loaded));
  EXPECT_EQ(std::get<std::string>(loaded), "krvapp.conf:2: no \"=\" between a key and its value");

  std::filesystem::create_directory("conf.d");
  loaded = load_settings("conf.d");
  ASSERT_TRUE(std::holds_alternative<std::string>(loaded));
  // The fault lies in the file and not in one of its lines, so the message has no line number.
  EXPECT_EQ(std::get<std::string>(loaded), "conf.d: not a regular file");
}

TEST(Settings, OnlyARegularFileOfReasonableSizeIsRead) {
  testing::TempCurrentDir dir("krv-settings");
  struct Case {
    // Puts a krvapp.conf into the current directory; called only once the previous one is gone.
    std::function<void()> make;
    const char* report;
  } cases[] = {
      // Read before its type was checked, this took memory without end.
      {[] { std::filesystem::create_symlink("/dev/zero", "krvapp.conf"); }, "krvapp.conf: not a regular file"},
      {[] { std::ofstream("krvapp.conf") << std::string(64 * 1024 + 1, '#'); },
       "krvapp.conf: larger than 64 KiB, too large for a settings file"},
  };
  for (const Case& c : cases) {
    // Without this the second case would write through the first one's symlink into /dev/zero
    // instead of making a file. Removing a name that does not exist is no error, as on the first
    // pass.
    std::filesystem::remove("krvapp.conf");
    c.make();
    const auto loaded = load_settings("krvapp.conf");
    ASSERT_TRUE(std::holds_alternative<std::string>(loaded)) << c.report;
    EXPECT_EQ(std::get<std::string>(loaded), c.report);
  }
  std::filesystem::remove("krvapp.conf");
  // 65516 filler bytes and 13 more make 65529, just under the 65536 allowed. The key stands at the
  // very end, so it is found only if the file is read to its end.
  std::ofstream("krvapp.conf") << std::string(64 * 1024 - 20, '#') << "\nlogin = BIG\n";
  const auto fits = load_settings("krvapp.conf");
  ASSERT_TRUE(std::holds_alternative<Settings>(fits));
  EXPECT_EQ(std::get<Settings>(fits).login, "BIG");
}

}  // namespace
}  // namespace krv
