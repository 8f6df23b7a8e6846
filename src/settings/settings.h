// What a board changes without rebuilding the program (the closing lines'
// words, who may read a door's applications): the settings file krvapp.conf
// of the application directory.
//
// The file is `key = value` lines; blank lines and lines whose first
// non-blank character is '#' are comments. Blanks around keys and values do
// not count. Values are UTF-8 or CP437 and are kept as CP437, like every text
// the program shows. A key given twice is a bad line, as is an unknown key; a
// leading UTF-8 byte-order mark is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace krv {

inline constexpr std::string_view kSettingsFile = "krvapp.conf";

struct Settings {
  // The home board's dial-up number, a three-digit area code in brackets and a
  // seven-digit local number.
  std::string board_number = "[612]555-0147";
  std::string board_name = "VOLTHAVEN";
  std::string login = "KRVAPP";
  std::string password = "(NO PASSWORD REQUiRED)";
  // Door mode: the applications (and the node's directory) readable by the
  // door owner's group too, for a group of reviewers; else by the owner alone.
  bool group_reads_applications = false;
  // krvapp-line, the launcher of a standalone line: the minutes each call
  // gets, the callers' character set ("auto": UTF-8 when the connection's
  // locale says so, else CP437; "utf8"; "cp437") and how many nodes it hands out.
  int line_minutes = 60;
  std::string line_charset = "auto";
  int line_nodes = 16;
  // How long (ms) a lone ESC waits for the rest of a key's sequence before
  // it is the Esc key; unset: the terminal's own wait (25 ms at hand, 300 ms
  // for a terminal reached over a network: door mode, an ssh login).
  std::optional<int> escape_wait_ms;
};

// The two closing lines the settings make (CP437), in their order on screen.
std::string upload_line(const Settings& s);
std::string login_line(const Settings& s);

// A line of the file that cannot be taken, with what is wrong with it.
struct SettingsError {
  int line;
  std::string what;
};

// Reads settings from the text of a settings file: the defaults, changed by
// each line in turn, or the first bad line (an unknown key, no '=', a value
// CP437 cannot show, or one that would push its closing line past 80 columns).
std::variant<Settings, SettingsError> parse_settings(std::string_view text);

// The settings of the file at `path`, the defaults when there is no such
// file; otherwise the one-line report of what is wrong, naming the file and
// the line ("krvapp.conf:3: unknown key \"colour\""). A path that is not a
// regular file (a link to a device, a pipe) or a file over 64 KiB is refused
// unread.
std::variant<Settings, std::string> load_settings(const std::string& path);

}  // namespace krv
