/*
 * Drives a FakeMachine to the edges of what its cursor, colour and command calls accept. Each
 * refused call runs on a fresh machine, must end in a ProgramEnd of kind stop, and must leave the
 * cursor, colour and command list as they stood. The largest accepted row and command length are
 * then tried on one more machine, so a limit that is one too strict fails as well.
 */
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_machine.h"
#include "run/stop.h"

namespace krv {
namespace {

using testing::FakeMachine;

TEST(Machine, OutOfRangeStopsAndChangesNothing) {
  struct Case {
    const char* what;
    void (*call)(Machine&);
  };
  const Case cases[] = {
      {"move 26,1", [](Machine& m) { m.move_cursor(26, 1); }},
      {"move 0,5", [](Machine& m) { m.move_cursor(0, 5); }},
      {"move 5,0", [](Machine& m) { m.move_cursor(5, 0); }},
      {"move 5,81", [](Machine& m) { m.move_cursor(5, 81); }},
      {"color 32", [](Machine& m) { m.set_color(32); }},
      {"color -1", [](Machine& m) { m.set_color(-1); }},
      {"color 7,16", [](Machine& m) { m.set_color(7, 16); }},
      {"color 32,0", [](Machine& m) { m.set_color(32, 0); }},
      {"125-character command", [](Machine& m) { m.run_command(std::string(125, 'x')); }},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    m.move_cursor(3, 4);
    // Differs from the cases' values, so a half-done call shows: had "move 5,81" stored its row
    // before checking the column, row() would give 5, not 3.
    m.set_color(8, 0);
    try {
      c.call(m);
      // Does not leave the test, so the state checks below still run for this case.
      ADD_FAILURE() << c.what << " did not stop";
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.kind(), ProgramEnd::Kind::stop) << c.what;
      EXPECT_EQ(e.message(), "Illegal function call") << c.what;
    }
    EXPECT_EQ(m.screen().row(), 3) << c.what;
    EXPECT_EQ(m.screen().col(), 4) << c.what;
    EXPECT_EQ(m.screen().attr(), make_attr(8, 0)) << c.what;
    EXPECT_TRUE(m.commands.empty()) << c.what;
  }
  FakeMachine m;
  m.move_cursor(25, 1);  // row 25 is a valid place
  EXPECT_EQ(m.screen().row(), 25);
  m.run_command(std::string(124, 'x'));  // 124 characters run
  EXPECT_EQ(m.commands.size(), 1u);
}

}  // namespace
}  // namespace krv
