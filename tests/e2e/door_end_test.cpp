// The end of a door session as the caller meets it: the application is with
// the sysop already, so the end screen and the closing lines say which ones
// arrived under which names, what is still to be sent and where, and the
// closing lines hold with a visible hint that a key goes back to the board.
// (The local end keeps its words; the program-point trace and the flow tests
// hold it to them.)
#include <gtest/gtest.h>

#include <string>

#include "door_steps.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;

struct EndRow {
  const char* name;
  bool fill;  // the artist form filled in before quitting
  std::string end_screen_6, end_screen_7, closing_5;
};

void to_end_screen(PtySession& s) {
  s.send(std::string(xterm::up) + std::string(xterm::enter));
  ASSERT_NO_FATAL_FAILURE(expect_at(s, 23, 23, kEnterPrompt));
}

TEST(DoorEnd, SaysWhatTheSysopHasAndHoldsWithAHint) {
  const EndRow rows[] = {
      {"one application", true, "the sysop has your app now:", "AR-ART.APP", "THE SYSOP HAS YOUR APP: AR-ART.APP"},
      {"none", false, "no app was sent this time.", "", "NO APP WAS SENT THiS TiME."},
  };
  for (const EndRow& r : rows) {
    SCOPED_TRACE(r.name);
    DoorDir door;
    door.dir.write("krvapp.conf", "board_name = THE VAULT\nboard_number = [555]867-5309\n");
    door.drop("door32.sys", door32_sys(1, "Zed", 60));
    PtySession s(door_session(door, "door32.sys"));
    ASSERT_NO_FATAL_FAILURE(to_menu(s));
    if (r.fill) {
      ASSERT_NO_FATAL_FAILURE(fill_artist(s));
    }
    ASSERT_NO_FATAL_FAILURE(to_end_screen(s));
    const Screen end = s.screen();
    EXPECT_EQ(end.row_text(6).substr(44, 33), (r.end_screen_6 + std::string(33, ' ')).substr(0, 33));
    EXPECT_EQ(end.row_text(7).substr(44, 33), (r.end_screen_7 + std::string(33, ' ')).substr(0, 33));
    EXPECT_EQ(end.row_text(13).substr(6, 64), "1 nothing to zip: what you filled in went straight to the sysop ");
    EXPECT_EQ(end.row_text(14).substr(6, 62), "2 send at least 3 pieces of your latest work to the THE VAULT ");
    EXPECT_EQ(end.row_text(15).substr(6, 30), "3 at [555]867-5309, login KRVA");
    EXPECT_FALSE(end.contains("waits in this directory")) << end.dump();
    EXPECT_FALSE(end.contains("ZiP UP")) << end.dump();

    s.send(xterm::enter);
    ASSERT_NO_FATAL_FAILURE(expect_at(s, 1, 1, "KRv APP GENERATOR CODED BY: ZERLIN"));
    ASSERT_NO_FATAL_FAILURE(expect_at(s, 5, 1, r.closing_5));
    ASSERT_NO_FATAL_FAILURE(expect_at(s, 6, 1, "SEND AT LEAST 3 PiECES OF YOUR LATEST WORK TO THE THE VAULT"));
    ASSERT_NO_FATAL_FAILURE(expect_at(s, 7, 1, "AT [555]867-5309   LOGiN: KRVAPP   PASSWORD: (NO PASSWORD REQUiRED)"));
    ASSERT_NO_FATAL_FAILURE(expect_at(s, 9, 1, "PRESS A KEY TO GO BACK TO THE BOARD."));
    EXPECT_FALSE(s.screen().contains("ZiP UP")) << s.screen().dump();
    // The lines hold until the caller's key.
    EXPECT_FALSE(s.wait_exit(300ms).has_value());
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

}  // namespace
}  // namespace krv::e2e
