#include "door/node.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "flow/programs.h"
#include "fs/names.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kDirMode = 0755;
constexpr mode_t kLockMode = 0644;

std::string absolute(const std::string& dir, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : dir + "/" + path;
}

}  // namespace

Places places_of(const std::string& door_dir, const std::string& data_dir, int node) {
  Places p;
  p.door_dir = door_dir;
  p.data_dir = data_dir.empty() ? door_dir : absolute(door_dir, data_dir);
  p.node_dir = p.data_dir + "/node" + std::to_string(node);
  p.inbox = p.data_dir + "/inbox";
  p.log = p.data_dir + "/krvapp.log";
  return p;
}

bool make_dir(const std::string& dir, std::string& why) {
  if (::mkdir(dir.c_str(), kDirMode) == 0 || errno == EEXIST) return true;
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

bool sweep_node(const Places& p, const DoorLog& log, Delivery& delivery) {
  std::vector<std::string> names;
  if (!list_directory(p.node_dir, names)) return errno == ENOENT;
  bool kept = false;
  std::error_code ec;
  for (const std::string& n : names) {
    const std::string path = p.node_dir + "/" + n;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !is_app_program(n) && Delivery::is_application(n)) {
      if (st.st_size == 0) {
        log.write("application " + n + " with no line removed");
      } else {
        if (!delivery.left_over(path, n)) kept = true;
        continue;
      }
    }
    fs::remove_all(path, ec);
  }
  if (!kept) fs::remove_all(p.node_dir, ec);
  return !kept;
}

bool lay_out_node(const Places& p, const DoorLog& log, Delivery& delivery, std::string& why) {
  if (!sweep_node(p, log, delivery)) {
    why = p.node_dir + " holds an application that cannot be delivered";
    return false;
  }
  if (::mkdir(p.node_dir.c_str(), kDirMode) != 0) {
    why = p.node_dir + ": " + std::strerror(errno);
    return false;
  }
  std::error_code ec;
  for (const std::string& n : programs_in(p.door_dir)) {
    const fs::path to = fs::path(p.node_dir) / n;
    // Copies, not links: the quit sequence deletes them, and it must be able
    // to whatever modes the sysop gave the originals.
    if (!fs::copy_file(fs::path(p.door_dir) / n, to, fs::copy_options::overwrite_existing, ec)) {
      why = to.string() + ": " + ec.message();
      return false;
    }
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  }
  return true;
}

}  // namespace krv
