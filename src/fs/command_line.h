// A DOS command line as the command interpreter reads it: its words and its
// redirections, where the program it names is found, REN, and the fixed texts
// the interpreter prints. Shared by krvcmd and by the program, which does the
// interpreter's work itself when no other interpreter is named. A command
// line is never handed to a shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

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

// Whether the command's first word is REN (or RENAME), in any case.
bool is_rename(const Command& command);
// Whether a redirection's file is the NUL device ("NUL" or "NUL:", any case).
bool is_nul(std::string_view file);

// REN's work for its words (REN, the old name, the new one): the rename
// (fs/names.h rename_file), or the message it fails with: "Invalid number of
// parameters" for other than two names, else "Duplicate file name or file
// not found". Empty when the file was renamed.
std::string_view run_rename(const std::vector<std::string>& words);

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

}  // namespace krv
