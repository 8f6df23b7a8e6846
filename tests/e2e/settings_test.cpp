// The settings file of the application directory: its words in the closing
// lines, and a bad file refused before anything is drawn.
#include <gtest/gtest.h>

#include <string>

#include "app_steps.h"

namespace krv::e2e {
namespace {

TEST(Settings, EveryKeyChangedShowsInTheClosingLines) {
  AppRun run([](AppDir& d) {
    d.write("krvapp.conf",
            "# our board\n"
            "board_number = [555]867-5309\n"
            "board_name = CAF\xC3\x89 NOiR\n"  // UTF-8, shown as CP437
            "login = GUEST\n"
            "password = \x82l\x82ve\n");  // CP437 as it stands
  });
  run.to_menu();
  run.session.send(std::string(xterm::up) + std::string(xterm::enter));
  run.expect_at(23, 23, kEnterPrompt);
  run.session.send(xterm::enter);
  ASSERT_EQ(run.wait_end(), 0);
  const Screen s = run.session.screen();
  // The row comes padded with blanks, which are cut off here so that the expected text needs no
  // padding. For a row of blanks only, find_last_not_of gives npos, npos + 1 wraps to 0, and the
  // result is an empty string.
  const auto line = [&](int row) {
    std::string t = s.row_text(row);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  };
  // The two UTF-8 bytes C3 89 in the file are one character on the screen, code 0x90, while the
  // lone 0x82 bytes of the password come back unchanged on the next row.
  EXPECT_EQ(line(6), "AND UPLOAD iT TO THE CAF\x90 NOiR AT [555]867-5309") << s.dump();
  EXPECT_EQ(line(7), "LOGiN: GUEST   PASSWORD: \x82l\x82ve") << s.dump();
}

TEST(Settings, ABadFileIsRefusedBeforeAnythingIsDrawn) {
  struct Case {
    const char* conf;
    const char* report;
  };
  const Case cases[] = {
      {"board_name = X\ncolour = 7\n", "krvapp: krvapp.conf:2: unknown key \"colour\""},
      {"# fine\n\nlogin GUEST\n", "krvapp: krvapp.conf:3: no \"=\" between a key and its value"},
      {"password = 0123456789012345678901234567890123456789012345678901234567\n",
       "krvapp: krvapp.conf:1: the value of password makes its closing line 84 columns long; 80 is the most"},
      {"login = A\nboard_name = B\nlogin = C\n", "krvapp: krvapp.conf:3: login is given twice, on lines 1 and 3"},
  };
  for (const Case& c : cases) {
    AppRun run([&](AppDir& d) { d.write("krvapp.conf", c.conf); });
    EXPECT_EQ(run.wait_end(), 2) << c.conf;
    // The whole output is compared, so even one escape sequence sent before or after the report
    // fails the case.
    EXPECT_EQ(run.session.output(), std::string(c.report) + "\r\n") << c.conf;
    EXPECT_TRUE(run.dir.exists("KRVAPP.DAT")) << "nothing ran: " << c.conf;
  }
}

}  // namespace
}  // namespace krv::e2e
