// Running a command line through the command interpreter, on a pseudo-terminal
// whose output paints the text screen as it arrives.
#pragma once

#include <string>
#include <string_view>

namespace krv {

class Console;

inline constexpr std::size_t kMaxCommandLine = 124;

// The interpreter's path: the value of the first environment entry that begins
// exactly "COMSPEC="; without one, krvcmd beside the running program.
std::string interpreter_path();

// Runs `command_text` as "<interpreter> /C <command_text>" and waits for it.
// Longer than 124 characters: "Illegal function call", nothing run. The
// interpreter not starting: "Out of memory" or "Illegal function call". What the
// command itself does is not looked at.
void run_command(Console& console, std::string_view command_text);

}  // namespace krv
