// One session of the generator on a terminal, the skeleton local mode and door
// mode share: the console opened, the mode's preparation, the run from
// start-up to the ProgramEnd that ends it, and the mode's ending.
#pragma once

#include <memory>

#include "run/stop.h"
#include "settings/settings.h"

namespace krv {

class Console;
class FormObserver;
class EndWords;

// What a mode puts around the common run.
class Session {
 public:
  virtual ~Session() = default;
  // The console on the mode's terminal; throws TerminalError when there is none.
  virtual std::unique_ptr<Console> open_console() = 0;
  // With the console open, before the run: false when the session cannot
  // start (the mode has said why and handed the terminal back).
  virtual bool prepare(Console& console) {
    (void)console;
    return true;
  }
  // Told of each form's application file (nullptr: nobody).
  virtual FormObserver* form_observer() { return nullptr; }
  // The end's own words (nullptr: the local ones).
  virtual const EndWords* end_words() const { return nullptr; }
  // Once the run has ended as `how` says. By default the run's own ending:
  // the report, the end-of-run prompt, the terminal handed back.
  virtual void ended(Console& console, const ProgramEnd& how);
};

// The session's exit status: 0 for every end of the run, 1 when it cannot
// start (no terminal: its line on standard error; or `prepare` refused).
int run_session(Session& session, const Settings& settings);

}  // namespace krv
