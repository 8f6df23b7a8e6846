#include "door/inbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "fs/io.h"

namespace krv {

std::string numbered_name(std::string_view name, int n) {
  if (n <= 1) return std::string(name);
  return unique_name(name, std::to_string(n));
}

std::string unique_name(std::string_view name, std::string_view unique) {
  std::string_view tail;
  if (name.size() > kPartialSuffix.size() && name.ends_with(kPartialSuffix)) {
    tail = name.substr(name.size() - kPartialSuffix.size());
    name.remove_suffix(kPartialSuffix.size());
  }
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return std::string(name.substr(0, dot)) + "-" + std::string(unique) + std::string(name.substr(dot)) +
         std::string(tail);
}

namespace {

// Attempts at a unique name once the numbered ones are taken.
constexpr int kUniqueTries = 100;

// Whether a file system refuses hard links (or this one).
bool no_hard_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == EMLINK; }

std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Keeps errno across the calls that undo a failed step.
class SavedErrno {
 public:
  SavedErrno() : saved_(errno) {}
  ~SavedErrno() { errno = saved_; }
  SavedErrno(const SavedErrno&) = delete;
  SavedErrno& operator=(const SavedErrno&) = delete;

 private:
  int saved_;
};

// A copy earlier versions of the door left when killed while copying to
// another file system (".incoming-<pid>-<n>", never named in the inbox),
// its process gone.
bool is_abandoned_copy(std::string_view n) {
  if (!n.starts_with(kIncomingPrefix)) return false;
  n.remove_prefix(kIncomingPrefix.size());
  const auto dash = n.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == n.size()) return false;
  auto digits = [](std::string_view d) { return d.find_first_not_of("0123456789") == std::string_view::npos; };
  if (!digits(n.substr(0, dash)) || !digits(n.substr(dash + 1)) || dash > 9) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(std::string(n.substr(0, dash))));
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

Inbox::Inbox(int parent, const std::string& name, std::string tag, mode_t mode)
    : dir_(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), tag_(std::move(tag)), mode_(mode) {
  if (!dir_.valid()) open_error_ = errno;
}

// Under the first free name for `name`: a link to the hidden file that never
// replaces (or, where the file system has no hard links, a rename that never
// replaces), then made durable.
std::optional<std::string> Inbox::link_under_name(const std::string& hidden, std::string_view name) const {
  bool links = true;
  // Once the numbered names are taken: the time, the process and a count
  // (built piece by piece: one long sum of temporaries trips -Wrestrict).
  auto unique = [&](int n) {
    std::string u = "u";
    u += hex(static_cast<std::uint64_t>(std::time(nullptr)));
    u += '-';
    u += hex(::getpid());
    u += '-';
    u += std::to_string(n);
    return unique_name(name, u);
  };
  for (int n = 1; n <= kMaxNumberedName + kUniqueTries; ++n) {
    const std::string candidate = n <= kMaxNumberedName ? numbered_name(name, n) : unique(n - kMaxNumberedName);
    if (links && ::linkat(dir_.get(), hidden.c_str(), dir_.get(), candidate.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      if (!no_hard_links(errno)) return std::nullopt;
      links = false;
    }
    if (!links && ::renameat2(dir_.get(), hidden.c_str(), dir_.get(), candidate.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    ::fsync(dir_.get());
    return candidate;
  }
  errno = EEXIST;
  return std::nullopt;
}

// The whole file `from_fd` under the hidden name, on the disk.
bool Inbox::copy_in(int from_fd, const std::string& hidden) const {
  const int out = ::openat(dir_.get(), hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_);
  if (out < 0) return false;
  bool ok = ::fchmod(out, mode_) == 0;
  if (ok) ok = copy_contents(from_fd, out);
  if (ok && ::fsync(out) != 0) ok = false;
  SavedErrno keep;
  ::close(out);
  if (!ok) ::unlinkat(dir_.get(), hidden.c_str(), 0);
  return ok;
}

std::optional<std::string> Inbox::deliver(int from_dir, const std::string& from_name, std::string_view name) const {
  if (!dir_.valid()) {
    errno = open_error_;
    return std::nullopt;
  }
  const int in = ::openat(from_dir, from_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in < 0) return std::nullopt;
  const Descriptor from(in);
  struct stat st {};
  if (::fstat(in, &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  // Linked into the inbox already (a delivery through a hard link that died
  // before it removed the original): it is there, and the original goes.
  if (st.st_nlink > 1) {
    struct stat inbox {};
    if (::fstat(dir_.get(), &inbox) == 0 && inbox.st_dev == st.st_dev) {
      if (std::string there = name_of_inode(st.st_ino); !there.empty()) {
        ::unlinkat(from_dir, from_name.c_str(), 0);
        ::fsync(from_dir);
        return there;
      }
    }
  }
  ::fchmod(in, mode_);
  const std::string hidden = std::string(kIncomingPrefix) + tag_ + "-" + hex(st.st_ino);
  if (::linkat(from_dir, from_name.c_str(), dir_.get(), hidden.c_str(), 0) != 0) {
    if (errno != EXDEV && !no_hard_links(errno)) return std::nullopt;
    if (!copy_in(in, hidden)) return std::nullopt;
  }
  const auto got = link_under_name(hidden, name);
  if (!got) {
    SavedErrno keep;
    ::unlinkat(dir_.get(), hidden.c_str(), 0);
    return std::nullopt;
  }
  ::unlinkat(from_dir, from_name.c_str(), 0);
  ::fsync(from_dir);
  ::unlinkat(dir_.get(), hidden.c_str(), 0);
  return got;
}

// The inbox's visible name of the inode `ino`; "" when there is none.
std::string Inbox::name_of_inode(ino_t ino) const {
  std::string found;
  for_each_entry(dir_.get(), [&](const std::string& n) {
    struct stat st {};
    if (found.empty() && n[0] != '.' && ::fstatat(dir_.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_ino == ino)
      found = n;
  });
  return found;
}

std::vector<Inbox::Recovered> Inbox::recover(int from_dir) const {
  if (!dir_.valid()) return {};
  const std::string mine = std::string(kIncomingPrefix) + tag_ + "-";
  std::vector<std::string> hidden, abandoned;
  for_each_entry(dir_.get(), [&](const std::string& n) {
    if (n.starts_with(mine)) hidden.push_back(n);
    if (is_abandoned_copy(n)) abandoned.push_back(n);
  });
  // Their originals stayed in their nodes and went to the inbox again.
  for (const std::string& a : abandoned) ::unlinkat(dir_.get(), a.c_str(), 0);
  std::vector<Recovered> done;
  for (const std::string& h : hidden) {
    struct stat st {};
    if (::fstatat(dir_.get(), h.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const ino_t from_ino = static_cast<ino_t>(std::strtoull(h.c_str() + mine.size(), nullptr, 16));
    // The original, if it is still there: the node's file of that inode.
    std::string original;
    for_each_entry(from_dir, [&](const std::string& n) {
      struct stat s {};
      if (original.empty() && ::fstatat(from_dir, n.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(s.st_mode) &&
          s.st_ino == from_ino)
        original = n;
    });
    // Whether it has a name in the inbox already (the links of the file do
    // not tell: the original may have others of its own).
    Recovered r;
    r.delivered_as = name_of_inode(st.st_ino);
    const bool named = !r.delivered_as.empty();
    if (named) {
      if (!original.empty()) {
        r.from_name = original;
        ::unlinkat(from_dir, original.c_str(), 0);
        ::fsync(from_dir);
      }
    }
    ::unlinkat(dir_.get(), h.c_str(), 0);
    if (named) done.push_back(r);
  }
  return done;
}

}  // namespace krv
