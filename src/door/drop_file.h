// The drop files BBS software writes for a door: DOOR32.SYS, DOOR.SYS (the
// 31- and the 52-line form) and DORINFOn.DEF. The format is told by the file's
// name, without regard to letter case (Linux boards write "door32.sys"), and
// checked by its content. Lines end in CR LF or LF; a DOS ^Z ends the text.
// Only the lines the door uses are looked at, and only what it needs of them
// is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace krv {

struct DropFile {
  enum class Format { door32, door_sys, dorinfo };
  Format format = Format::door32;
  int node = 0;
  std::string caller;             // alias where the format has one, else the name
  std::int64_t seconds_left = 0;  // the caller's time left on the board
  bool ansi = true;               // false: the caller's terminal is plain ASCII
  // The caller's record number on the board (DOOR32.SYS line 5, DOOR.SYS
  // line 26); DORINFOn.DEF has none.
  std::optional<std::int64_t> user_number;
};

// The drop file or one line that says what is wrong with it, naming the file
// and, where it is the content, the line (for a truncated file the first
// missing one): "door32.sys: line 11 (node number): \"x\" is not a number".
// Control bytes in the line are escaped (see in_quotes() in door_log.h).
using DropFileResult = std::variant<DropFile, std::string>;

// `path` names the file (its last part tells the format); `content` is its bytes.
DropFileResult parse_drop_file(std::string_view path, std::string_view content);

// Reads and parses the file at `path`: a regular file of at most 1 MB,
// read without waiting; its bytes are wiped from memory once parsed.
DropFileResult read_drop_file(const std::string& path);

}  // namespace krv
