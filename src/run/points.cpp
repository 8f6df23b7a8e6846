/*
 * Records each step as the current point, hands it to the trace if one is set, then runs
 * break_check, which may throw.
 */
#include "run/points.h"

#include <utility>

#include "run/stop.h"

namespace krv {
namespace {
ProgramPoint g_point;
std::function<void(ProgramPoint)> g_trace;
}  // namespace

ProgramPoint current_point() { return g_point; }

void Steps::next() {
  ++step_;
  again();
}

void Steps::again() {
  g_point = {label_, step_};
  if (g_trace) g_trace(g_point);
  break_check();
}

void trace_points(std::function<void(ProgramPoint)> trace) { g_trace = std::move(trace); }

}  // namespace krv
