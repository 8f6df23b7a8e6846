// krvcmd, the DOS-style command interpreter the program runs its commands
// through: REN, programs started by name and redirection, nothing else. A
// command line is never handed to a shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krv::cmd {

struct Redirection {
  enum class Kind { input, output, append };
  Kind kind;
  std::string file;  // empty when the line ends before a name
  friend bool operator==(const Redirection&, const Redirection&) = default;
};

// One command line taken apart: its words (the first is the program or REN)
// and its redirections, which may stand anywhere in the line, with or
// without blanks around them.
struct Command {
  std::vector<std::string> words;
  std::vector<Redirection> redirections;
  friend bool operator==(const Command&, const Command&) = default;
};

Command parse_command_line(std::string_view line);

// The fixed texts the interpreter prints, each followed by CR LF.
inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kRenameFailed = "Duplicate file name or file not found";
inline constexpr std::string_view kInvalidParameters = "Invalid number of parameters";
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kAccessDenied = "Access denied";
inline constexpr std::string_view kSyntaxError = "Syntax error";

struct Program {
  std::string path;  // what is executed, also the program's argv[0]
  bool batch = false;
  friend bool operator==(const Program&, const Program&) = default;
};

// Where a program named `name` is: a name with '/' as it is; otherwise the
// current directory, then each directory of `path_list` (':'-separated), in
// each name.COM, name.EXE, name.BAT in that order when no extension is given,
// else the name itself, all without regard to letter case; in the PATH
// directories only, an executable of exactly that name as a last resort.
std::optional<Program> find_program(std::string_view name, std::string_view path_list);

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
