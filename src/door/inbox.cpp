#include "door/inbox.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace krv {

std::string numbered_name(std::string_view name, int n) {
  if (n <= 1) return std::string(name);
  std::string_view tail;
  if (name.size() > kPartialSuffix.size() && name.ends_with(kPartialSuffix)) {
    tail = name.substr(name.size() - kPartialSuffix.size());
    name.remove_suffix(kPartialSuffix.size());
  }
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return std::string(name.substr(0, dot)) + "-" + std::to_string(n) + std::string(name.substr(dot)) +
         std::string(tail);
}

std::optional<std::string> deliver(const std::string& from, const std::string& inbox, std::string_view name) {
  bool links = true;
  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = numbered_name(name, n);
    const std::string to = inbox + "/" + candidate;
    if (links) {
      if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return candidate;
      }
      if (errno == EEXIST) continue;
      if (errno != EPERM && errno != EXDEV && errno != EOPNOTSUPP && errno != EMLINK) return std::nullopt;
      links = false;  // a file system without hard links: the rename that never replaces
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace krv
