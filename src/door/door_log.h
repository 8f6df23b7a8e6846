// krvapp.log: one line per event of a door session. Each line goes to the
// file in one write(2) on a descriptor opened for appending, so the lines of
// several nodes writing at once stay whole and never overwrite each other.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace krv {

// "2025-03-01 21:04:17 node 2: <event>\n", control characters in the event as '?'.
std::string log_line(std::time_t when, int node, std::string_view event);

class DoorLog {
 public:
  DoorLog() = default;
  // False when the file cannot be opened (errno tells why).
  bool open(const std::string& path, int node);
  ~DoorLog();
  DoorLog(const DoorLog&) = delete;
  DoorLog& operator=(const DoorLog&) = delete;

  void write(std::string_view event) const;

 private:
  int fd_ = -1;
  int node_ = 0;
};

}  // namespace krv
