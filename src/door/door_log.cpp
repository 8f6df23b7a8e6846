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
  // Nothing from a caller may act on the sysop's terminal: control
  // characters, and C1 controls written as UTF-8 (U+0080-U+009F), become '?'.
  for (std::size_t i = 0; i < event.size(); ++i) {
    const auto c = static_cast<unsigned char>(event[i]);
    if (c == 0xC2 && i + 1 < event.size() && static_cast<unsigned char>(event[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(event[i + 1]) <= 0x9F) {
      line += '?';
      ++i;
    } else {
      line += c < 0x20 || c == 0x7F ? '?' : event[i];
    }
  }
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
