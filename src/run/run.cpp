#include "run/run.h"

#include <utility>

#include "run/stop.h"

namespace krv {
namespace {
// The one run of the process; signal handlers reach it, so it is no local
// static (whose first use is guarded).
Run g_run;
}  // namespace

Run& the_run() { return g_run; }

void Run::request_end(EndReason why) noexcept {
  switch (why) {
    case EndReason::lost:
      lost_ = 1;
      [[fallthrough]];
    case EndReason::hangup:
      hangup_ = 1;
      [[fallthrough]];
    case EndReason::terminate:
      terminate_ = 1;
      [[fallthrough]];
    case EndReason::brk:
      end_requested_ = 1;
      break;
  }
}

void Run::enter(ProgramPoint p) {
  point_ = p;
  if (trace_) trace_(p);
  break_check();
}

void Run::start_afresh() noexcept {
  end_requested_ = 0;
  terminate_ = 0;
  hangup_ = 0;
  lost_ = 0;
  point_ = {};
  trace_ = {};
  signals_.resized = 0;
  signals_.continued = 0;
  signals_.command_pgid = 0;
}

void Steps::next() {
  ++step_;
  again();
}

void Steps::again() { the_run().enter({label_, step_}); }

}  // namespace krv
