// krvapp.log: one line per event of a door session. Each line goes to the
// file in one write(2) on a descriptor opened for appending, so the lines of
// several nodes writing at once stay whole and never overwrite each other.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace krv {

// `text` with every control byte written as \xHH: C0 controls, DEL, a C1
// control as a raw byte (0x80-0x9F that is not part of a UTF-8 character) and
// as UTF-8 (U+0080-U+009F, both its bytes). Other bytes stay as they are, so
// UTF-8 and CP437 letters still read as letters.
std::string escape_controls(std::string_view text);

// `text` in double quotes, its control bytes escaped as escape_controls does
// and `"` and `\` as \" and \\: a caller's words (an alias, a line of a drop
// file) that can neither end the quotes early nor pass for an escape.
std::string in_quotes(std::string_view text);

// The node of a log line that comes before the drop file is read: "node ?".
inline constexpr int kUnknownNode = -1;

// "2025-03-01 21:04:17 node 2: <event>\n", control bytes in the event
// escaped (escape_controls): nothing in a line acts on the terminal of a
// sysop who reads the log, and no line can be split in two.
std::string log_line(std::time_t when, int node, std::string_view event);

// Whether DoorLog::open may make the file: a door refused for bad input makes
// nothing, and writes its reason only to a log that is there already.
enum class LogFile { create, existing_only };

class DoorLog {
 public:
  DoorLog() = default;
  // Opens the log for appending, creating it: never through a symbolic link,
  // never waiting (a FIFO put there fails at once), and only a regular file
  // with no other hard link. nullopt, or why it cannot be used; the door
  // then runs without its log. A log opened before is closed first.
  std::optional<std::string> open(const std::string& path, int node, LogFile file = LogFile::create);
  // The node of the lines from now on.
  void set_node(int node) { node_ = node; }
  ~DoorLog();
  DoorLog(const DoorLog&) = delete;
  DoorLog& operator=(const DoorLog&) = delete;

  void write(std::string_view event) const;

 private:
  int fd_ = -1;
  int node_ = 0;
};

}  // namespace krv
