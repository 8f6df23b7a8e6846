// What a command line is started with: the command interpreter, its
// arguments and the environment of the DOS console it paints on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krv {

struct CommandLine {
  std::string path;               // the interpreter, as executed
  std::vector<std::string> argv;  // {path, "/C", the command text}
  std::vector<std::string> env;   // ours, with TERM=ansi in place of any TERM
};

// The interpreter's path: the value of the first environment entry that begins
// exactly "COMSPEC="; without one, krvcmd beside the running program.
std::string interpreter_path();

// "<interpreter> /C <command_text>" in our environment, as the DOS console's
// ANSI terminal.
CommandLine interpreter_command(std::string_view command_text);

}  // namespace krv
