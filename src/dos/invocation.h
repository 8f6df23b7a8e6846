// How a program is started: its path, its arguments and its environment;
// for a command line, the command interpreter on the DOS console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krv {

struct Invocation {
  std::string path;               // what is executed
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // "NAME=value" entries
};

// The interpreter's path: the value of the first environment entry that begins
// exactly "COMSPEC="; without one, krvcmd beside the running program.
std::string interpreter_path();

// "<interpreter> /C <command_text>": argv {path, "/C", command_text}, in our
// environment with TERM=ansi in place of any TERM, as the DOS console's ANSI
// terminal.
Invocation interpreter_invocation(std::string_view command_text);

}  // namespace krv
