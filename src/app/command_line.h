// krvapp's command line: local mode with no options, door mode with a drop
// file, the character set, and the usual --help and --version. Parsing is pure: it reads no file
// and touches no directory, so a bad command line changes nothing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "terminal/terminal_view.h"

namespace krv {

struct CommandLine {
  enum class Action { run, check_pictures, help, version, usage_error };
  Action action = Action::run;
  std::string error;  // usage_error: what is wrong, one line without "krvapp: "

  std::optional<std::string> door_file;  // --door FILE: door mode
  std::optional<std::string> data_dir;   // --data DIR
  std::string pictures_dir;              // --check-pictures DIR
  double idle_minutes = 5;               // --idle MINUTES
  // --utf8 or --cp437: the terminal's character set, in either mode. Not
  // given: locally the locale and TERM decide, a door's callers get CP437.
  std::optional<Encoding> encoding;

  bool door() const { return door_file.has_value(); }
};

// `args` without the program's name.
CommandLine parse_command_line(std::span<const std::string_view> args);

// What --help prints (and a usage error after its line).
std::string usage_text();
std::string version_text();

}  // namespace krv
