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
  // Where its standard output goes instead of its terminal ("" for the
  // terminal): "/dev/null" for a ">nul".
  std::string output = {};
};

// The interpreter's path: the value of the first environment entry that begins
// exactly "COMSPEC="; without one, krvcmd beside the running program.
std::string interpreter_path();

// Whether that interpreter is our own krvcmd (no COMSPEC, or one naming the
// krvcmd beside the running program, the same file), whose work this program
// may then do itself; false for any other, even one that cannot be found.
bool interpreter_is_ours();

// "<interpreter> /C <command_text>": argv {path, "/C", command_text}, in our
// environment with TERM=ansi in place of any TERM, as the DOS console's ANSI
// terminal.
Invocation interpreter_invocation(std::string_view command_text);

// A program as the interpreter starts it: `path` as argv[0], then the command
// line's other words, in the same environment as the interpreter's.
Invocation program_invocation(const std::string& path, const std::vector<std::string>& words);

}  // namespace krv
