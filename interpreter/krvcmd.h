// krvcmd, the DOS-style command interpreter the program runs its commands
// through: REN, programs started by name and redirection, nothing else. A
// command line is never handed to a shell.
#pragma once

#include <string>
#include <string_view>

#include "fs/command_line.h"

namespace krv::cmd {

// The command line's parts and texts, shared with the program (fs/).
using krv::Command;
using krv::find_program;
using krv::kAccessDenied;
using krv::kBadCommand;
using krv::kFileNotFound;
using krv::kInvalidParameters;
using krv::kRenameFailed;
using krv::kSyntaxError;
using krv::parse_command_line;
using krv::Program;
using krv::Redirection;

// Runs one command line and returns its exit status: the program's, 0 after
// a REN that worked and an empty line, 1 after a failure the interpreter
// reports. Messages about the command go to standard output, "Bad command or
// file name" and failed redirections to standard error.
int run_command_line(std::string_view line);

// The same, for a line after which the interpreter ends: a program it starts
// replaces the interpreter (no process in between, so starting it costs one
// exec and its exit status reaches the waiter directly) with the line's
// redirections in place. A batch file, REN and every failure go as above.
int run_last_command_line(std::string_view line);

// The command line of `krvcmd /C line`: what follows "/C" (any case, with or
// without a blank); without "/C", all the arguments, joined by blanks.
std::string command_line_of(int argc, const char* const* argv);

}  // namespace krv::cmd
