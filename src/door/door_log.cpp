#include "door/door_log.h"

#include <fcntl.h>
#include <unistd.h>

namespace krv {

std::string log_line(std::time_t when, int node, std::string_view event) {
  char stamp[32];
  struct tm t {};
  ::localtime_r(&when, &t);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
  std::string line = std::string(stamp) + " node " + std::to_string(node) + ": ";
  for (char c : event) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return line + "\n";
}

bool DoorLog::open(const std::string& path, int node) {
  node_ = node;
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

DoorLog::~DoorLog() {
  if (fd_ >= 0) ::close(fd_);
}

void DoorLog::write(std::string_view event) const {
  if (fd_ < 0) return;
  const std::string line = log_line(std::time(nullptr), node_, event);
  // One write: with O_APPEND the kernel puts the whole line at the end at once.
  [[maybe_unused]] auto n = ::write(fd_, line.data(), line.size());
}

}  // namespace krv
