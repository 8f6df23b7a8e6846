// Running a command line through the command interpreter, on a pseudo-terminal
// whose output paints the text screen as it arrives.
#pragma once

#include <string_view>

namespace krv {

class Console;

// Runs `command_text` as "<interpreter> /C <command_text>" on a pty and waits
// for it, painting its output on the Console's screen. The interpreter not
// starting: "Out of memory" or "Illegal function call". What the command
// itself does is not looked at.
void run_on_pty(Console& console, std::string_view command_text);

}  // namespace krv
