// krvapp-line: a standalone telnet or SSH line without BBS software. Started
// by sshd (ForceCommand) or telnetd (its login program) on the caller's
// terminal, it takes the first free node, writes a DOOR32.SYS for the
// connection and becomes the door (exec, no shell anywhere).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace krv {

struct LineCommandLine {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  std::string error;  // usage_error: what is wrong, one line without "krvapp-line: "

  std::optional<std::string> door_dir;  // --dir DIR
  std::optional<std::string> data_dir;  // --data DIR
  std::optional<std::string> idle;      // --idle MINUTES, handed to the door as it is
};

// `args` without the program's name.
LineCommandLine parse_line_command_line(std::span<const std::string_view> args);

// What --help prints (the text of the launcher's manual page).
std::string line_usage_text();

// The caller's name for the drop file, from the login name: printable ASCII
// only (anything else, a line end above all, becomes '?'), blanks around it
// dropped, 40 characters at most; "caller" when nothing is left.
std::string line_alias(std::string_view login);

// The DOOR32.SYS of one connection: the caller on standard I/O (comm type 0),
// `alias` as both names, `minutes` left, ANSI, node `node`.
std::string line_door32(int node, std::string_view alias, int minutes, std::string_view board);

// Runs the launcher: returns only when the door could not be started (the
// caller told in one line, the reason in krvapp.log), with the exit status.
int run_line(const LineCommandLine& c);

}  // namespace krv
