/*
 * Runs a session in fixed order, with a thrown ProgramEnd carrying the outcome from start_up to
 * the mode's ending.
 */
#include "session/session.h"

#include <unistd.h>

#include <string>

#include "flow/menu.h"
#include "fs/io.h"
#include "terminal/console.h"
#include "terminal/ending.h"

namespace krv {

void Session::ended(Console& console, const ProgramEnd& how) { finish_run(console, how); }

int run_session(Session& session, const Settings& settings) {
  // Declared outside the try blocks so that the console still exists when the ProgramEnd handler
  // passes it on.
  std::unique_ptr<Console> console;
  try {
    console = session.open_console();
  } catch (const TerminalError& e) {
    write_all(STDERR_FILENO, std::string(e.what()) + "\n");
    return 1;
  }
  if (!session.prepare(*console)) return 1;
  try {
    start_up(*console, settings, session.form_observer(), session.end_words());
  } catch (const ProgramEnd& how) {
    session.ended(*console, how);
  }
  return 0;
}

}  // namespace krv
