// The state of a run, in one owner: whether and why the run is asked to end,
// the program point it is at and who traces it, and what the signal handlers
// hand over. A signal handler only sets the sig_atomic_t flags held here; the
// program reads them in its own flow.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <csignal>
#include <functional>

#include "run/points.h"

namespace krv {

// Why a run is asked to end, weakest first: each reason takes the ones before
// it along (a hang-up also terminates, and every reason ends the run at its
// next step as a break does).
enum class EndReason {
  brk,        // Ctrl+Break: the run ends with "*Break*"
  terminate,  // SIGTERM, a door's limit: the run ends at once, with no prompt
  hangup,     // SIGHUP, the terminal gone: the caller is no longer there
  lost,       // the terminal takes no more bytes: nothing more is written to it
};

// What the terminal's signal handlers touch besides the end request: flags
// they set, the process group of a running command they pass signals on to,
// the pipe they wake the program through and, for a crash, the terminal to
// hand back and its modes as found.
struct SignalState {
  volatile std::sig_atomic_t resized = 0;    // SIGWINCH
  volatile std::sig_atomic_t continued = 0;  // SIGCONT: the shell may have changed the modes
  // While a command runs, the process group that gets the breaks instead of us.
  volatile std::sig_atomic_t command_pgid = 0;
  // A break was passed on to the running command.
  volatile std::sig_atomic_t command_broken = 0;
  int wake_pipe[2] = {-1, -1};
  int tty_fd = -1;
  struct termios tty_modes {};
  volatile std::sig_atomic_t tty_modes_saved = 0;
};

class Run {
 public:
  // The one way to ask for the end: the run ends at its next step (break_check)
  // for `why` and every weaker reason. Safe in a signal handler: it only sets
  // flags.
  void request_end(EndReason why) noexcept;
  // An end is asked for and not yet acted on: the next step ends the run.
  bool end_requested() const { return end_requested_ != 0; }
  // The request has been acted on (the run ends now, or the end prompt takes
  // a new break); the reasons beyond a break stay.
  void end_taken() noexcept { end_requested_ = 0; }
  bool terminating() const { return terminate_ != 0; }
  bool hung_up() const { return hangup_ != 0; }
  bool terminal_lost() const { return lost_ != 0; }

  // The point the program is at now; a stop names it in its report.
  ProgramPoint point() const { return point_; }
  // Enters `p`: records it, traces it, and ends the run if an end is asked for.
  void enter(ProgramPoint p);
  // Calls `trace` with each point entered from now on (an empty function:
  // none): the unit tests list the addresses a run goes through with it.
  void trace(std::function<void(ProgramPoint)> trace_to) { trace_ = std::move(trace_to); }

  SignalState& signals() { return signals_; }

  // Forgets everything of an earlier run in this process: no end asked for,
  // the start-up point, no trace. For the unit tests, which run many.
  void start_afresh() noexcept;

 private:
  volatile std::sig_atomic_t end_requested_ = 0;
  volatile std::sig_atomic_t terminate_ = 0;
  volatile std::sig_atomic_t hangup_ = 0;
  volatile std::sig_atomic_t lost_ = 0;
  ProgramPoint point_;
  std::function<void(ProgramPoint)> trace_;
  SignalState signals_;
};

// The run of this process.
Run& the_run();

}  // namespace krv
