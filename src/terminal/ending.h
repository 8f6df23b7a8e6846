// The last thing a run does: the stop report or the break message, the
// end-of-run prompt, and the terminal handed back.
#pragma once

#include "run/stop.h"

namespace krv {

class Console;

inline constexpr std::string_view kEndPrompt = "Hit any key to return to system";

// Closes the application file and ends the run as `how` says: nothing more for
// an end; the report (or "*Break*") on standard output, then the prompt and one
// key when standard input and output are both the terminal.
void finish_run(Console& console, const ProgramEnd& how);

}  // namespace krv
