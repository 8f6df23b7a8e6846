#include "door/inbox.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "fs/io.h"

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
  return std::string(name.substr(0, dot)) + "-" + std::to_string(n) + std::string(name.substr(dot)) + std::string(tail);
}

namespace {

// An inbox on another file system (a sysop's link to a shared folder): the
// file is copied whole under a hidden name in the inbox, then delivered from
// there as from the same file system; the original goes only once the copy
// has its name.
std::optional<std::string> deliver_across(const std::string& from, const std::string& inbox, std::string_view name) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return std::nullopt;
  std::string copy;
  int out = -1;
  for (int n = 0; out < 0 && n < 100; ++n) {
    copy = inbox + "/.incoming-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0 && errno != EEXIST) break;
  }
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    if (const int error = write_all(out, std::string_view(buf, static_cast<std::size_t>(n)))) {
      errno = error;
      ok = false;
    }
  }
  const int saved = errno;
  ::close(in);
  if (out >= 0 && (::fsync(out) != 0 || ::close(out) != 0)) ok = false;
  std::optional<std::string> got;
  if (ok) got = deliver(copy, inbox, name);
  if (!got) {
    const int why = ok ? errno : saved;
    if (out >= 0) ::unlink(copy.c_str());
    errno = why;
    return std::nullopt;
  }
  ::unlink(from.c_str());
  return got;
}

}  // namespace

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
    if (errno == EXDEV) return deliver_across(from, inbox, name);
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace krv
