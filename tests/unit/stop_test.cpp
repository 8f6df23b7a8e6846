/*
 * Checks how a stopped run is described and how program points lead to a stop. Steps writes label
 * and step into the shared the_run(), a requested end is raised from there as ProgramEnd, and
 * stop_report turns a point into text.
 */
#include "run/stop.h"

#include <gtest/gtest.h>

#include "run/run.h"

namespace krv {
namespace {

// The address is label and step in four hex digits each: label 110, step 7 gives 006E:0007.
// Without a label the first half is 0000.
TEST(StopReport, NamesLabelModuleAndAddress) {
  struct Case {
    const char* message;
    ProgramPoint where;
    const char* report;
  };
  // clang-format off
  const Case cases[] = {
      {"File not found", {110, 7}, "File not found in line 110 of module KRV1     at address 006E:0007"},
      {"Illegal function call", {70, 12}, "Illegal function call in line 70 of module KRV1     at address 0046:000C"},
      {"Disk full", {1, 0}, "Disk full in line 1 of module KRV1     at address 0001:0000"},
      {"Out of memory", {ProgramPoint::kNoLabel, 3},
       "Out of memory No line number in module KRV1     at address 0000:0003"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(stop_report(c.message, c.where), c.report);
}

TEST(Stop, StepsRecordThePointAndBreakCheckEndsTheRun) {
  // the_run() is shared, so what earlier tests left must go first.
  the_run().start_afresh();
  Steps steps(20);
  steps.next();
  steps.next();
  EXPECT_EQ(the_run().point().label, 20);
  EXPECT_EQ(the_run().point().step, 2);
  steps.again();
  // again() keeps the step number instead of counting on.
  EXPECT_EQ(the_run().point().step, 2);
  steps.enter(45);
  the_run().request_end(EndReason::brk);
  try {
    steps.next();
    FAIL() << "break_check did not end the run";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.kind(), ProgramEnd::Kind::brk);
    EXPECT_EQ(e.message(), "*Break*");
    EXPECT_EQ(e.where().label, 45);
    // enter(45) restarted the count, and the new point was recorded before the run ended.
    EXPECT_EQ(e.where().step, 1);
  }
  // Raising the end used up the request, so the next check passes.
  EXPECT_FALSE(the_run().end_requested());
  EXPECT_NO_THROW(break_check());
}

}  // namespace
}  // namespace krv
