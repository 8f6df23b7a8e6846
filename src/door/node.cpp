#include "door/node.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "flow/programs.h"
#include "fs/io.h"
#include "install/install.h"

namespace krv {
namespace {

constexpr mode_t kDataDirMode = 0755;
constexpr mode_t kLockMode = 0644;
// How deep a removal follows directories a display program may have made.
constexpr int kMaxDepth = 32;

std::string absolute(const std::string& dir, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : dir + "/" + path;
}

// What a directory entry is, for a refusal: "a symbolic link".
std::string kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "a device";
}

// The entries of the directory `dir`, in name order.
std::vector<std::string> sorted_entries(int dir) {
  std::vector<std::string> names;
  for_each_entry(dir, [&](const std::string& n) { names.push_back(n); });
  std::sort(names.begin(), names.end());
  return names;
}

// Removes the entry `name` of `dir`: a directory with everything in it,
// anything else (a symbolic link too) as the entry alone.
void remove_entry(int dir, const std::string& name, int depth) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(dir, name.c_str(), 0);
    return;
  }
  if (depth >= kMaxDepth) return;
  const Descriptor sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sub.valid()) return;
  // A directory a program left unreadable or unwritable is ours to open up.
  ::fchmod(sub.get(), S_IRWXU);
  for (const std::string& n : sorted_entries(sub.get())) remove_entry(sub.get(), n, depth + 1);
  ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// Copies the file `name` of `from` into `to` (a new file there, with the
// original's modes and the owner's right to read and write it).
bool copy_program(int from, int to, const std::string& name) {
  const Descriptor in(::openat(from, name.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0) return false;
  const Descriptor out(
      ::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  // Copies, not links: the quit sequence deletes them, and it must be able
  // to whatever modes the sysop gave the originals.
  return out.valid() && copy_contents(in.get(), out.get()) &&
         ::fchmod(out.get(), (st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) | S_IRUSR | S_IWUSR) == 0;
}

// Writes `bytes` as the new program `name` of `to`, which its owner and group
// may run.
bool write_program(int to, const std::string& name, std::string_view bytes) {
  const Descriptor out(
      ::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  return out.valid() && write_all(out.get(), bytes) == 0 && ::fchmod(out.get(), S_IRWXU | S_IRGRP | S_IXGRP) == 0;
}

}  // namespace

Places places_of(const std::string& door_dir, const std::string& data_dir, int node) {
  Places p;
  p.door_dir = door_dir;
  p.data_dir = data_dir.empty() ? door_dir : absolute(door_dir, data_dir);
  p.node_name = "node" + std::to_string(node);
  p.node_dir = p.data_dir + "/" + p.node_name;
  p.inbox = p.data_dir + "/inbox";
  p.log = p.data_dir + "/krvapp.log";
  return p;
}

bool make_dir(const std::string& dir, std::string& why) {
  if (::mkdir(dir.c_str(), kDataDirMode) == 0 || errno == EEXIST) return true;
  why = dir + ": " + std::strerror(errno);
  return false;
}

bool NodeLock::take(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockMode);
  if (fd_ < 0) return false;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

NodeLock::~NodeLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool NodeDir::open(const Places& p, mode_t mode, std::string& why) {
  name_ = p.node_name;
  path_ = p.node_dir;
  data_ = Descriptor(::open(p.data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!data_.valid()) {
    why = p.data_dir + ": " + std::strerror(errno);
    return false;
  }
  if (::mkdirat(data_.get(), name_.c_str(), mode) != 0 && errno != EEXIST) {
    why = path_ + ": " + std::strerror(errno);
    return false;
  }
  node_ = Descriptor(::openat(data_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!node_.valid()) {
    const int error = errno;
    if ((error == ENOTDIR || error == ELOOP) && ::fstatat(data_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      why = path_ + " is " + kind_of(st.st_mode) + ", not a directory of the door's; it is left as it is";
    } else {
      why = path_ + ": " + std::strerror(error);
    }
    return false;
  }
  if (::fstat(node_.get(), &st) != 0 || st.st_uid != ::geteuid()) {
    why = path_ + " belongs to another user (uid " + std::to_string(st.st_uid) +
          "), not to the door; it is left as it is";
    node_ = Descriptor();
    return false;
  }
  ::fchmod(node_.get(), mode);
  return true;
}

bool NodeDir::sweep(const DoorLog& log, Delivery& delivery, std::string& why) {
  delivery.recover(node_.get());
  bool kept = false;
  for (const std::string& n : sorted_entries(node_.get())) {
    struct stat st {};
    if (::fstatat(node_.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && !is_app_program(n) &&
        Delivery::is_application(n)) {
      if (st.st_size > 0) {
        if (!delivery.left_over(node_.get(), n, why)) kept = true;
        continue;
      }
      log.write("application " + n + " with no line removed");
    }
    remove_entry(node_.get(), n, 0);
  }
  return !kept;
}

bool NodeDir::lay_out(const std::string& programs_dir, const std::string& pictures, std::vector<std::string>& replaced,
                      std::string& why) {
  const Descriptor from(::open(programs_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!from.valid()) {
    why = programs_dir + ": " + std::strerror(errno);
    return false;
  }
  for (const std::string& n : programs_in(programs_dir)) {
    const std::string picture = pictures.empty() ? std::string() : picture_for(pictures, n);
    if (!picture.empty()) {
      std::string bytes;
      if (!picture_program(pictures + "/" + picture, bytes, why)) return false;
      if (!write_program(node_.get(), n, bytes)) {
        why = path_ + "/" + n + ": " + std::strerror(errno);
        return false;
      }
      replaced.push_back(n + " <- " + picture);
    } else if (!copy_program(from.get(), node_.get(), n)) {
      why = path_ + "/" + n + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void NodeDir::clear_away(const DoorLog& log, Delivery& delivery) {
  std::string why;
  if (!sweep(log, delivery, why)) return;
  struct stat now {
  }, held{};
  if (::fstatat(data_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(node_.get(), &held) == 0 &&
      now.st_dev == held.st_dev && now.st_ino == held.st_ino)
    ::unlinkat(data_.get(), name_.c_str(), AT_REMOVEDIR);
}

}  // namespace krv
