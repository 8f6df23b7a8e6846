#include "dos/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "fs/names.h"
#include "run/stop.h"

namespace krv {
namespace {

// What the system was asked to do when it failed; the messages differ by it.
enum Operation : unsigned {
  op_open = 1,     // opening or creating the AppFile
  op_write = 2,    // writing, syncing or closing it
  op_delete = 4,   // listing and deleting for delete_file
  op_any = op_open | op_write | op_delete,
};

struct ErrnoMessage {
  int error;  // 0: any error not named before it for the operation
  unsigned operations;
  const char* message;
};

// The only place where system errors become the run's stop messages. The
// first row naming the error and the operation wins.
constexpr ErrnoMessage kErrnoMessages[] = {
    // Disk and device failures, whatever the service.
    {EROFS, op_any, "Permission denied"},  // a write-protected disk
    {ETXTBSY, op_any, "Permission denied"},  // sharing conflicts
    {EBUSY, op_any, "Permission denied"},
    {EAGAIN, op_any, "Permission denied"},  // a lock held by another program
    {ENOMEDIUM, op_any, "Disk not ready"},
    {EMEDIUMTYPE, op_any, "Disk-media error"},
    {ENXIO, op_any, "Device unavailable"},
    {ENODEV, op_any, "Device unavailable"},
    {ETIMEDOUT, op_any, "Device timeout"},
    {EIO, op_write, "Device fault"},  // a failed write is a write fault
    {EIO, op_any, "Device I/O error"},
    // open_app_file
    {ENOENT, op_open, "Path not found"},
    {ENOTDIR, op_open, "Path not found"},
    {ELOOP, op_open, "Path not found"},
    {ENAMETOOLONG, op_open, "Bad file name"},
    {EACCES, op_open, "Path/File access error"},
    {EPERM, op_open, "Path/File access error"},
    {EISDIR, op_open, "Path/File access error"},
    {EEXIST, op_open, "Path/File access error"},  // a hidden file of that name
    {EMFILE, op_open, "Too many files"},
    {ENFILE, op_open, "Too many files"},
    {ENOSPC, op_open, "Too many files"},  // the directory takes no new entry
    {EDQUOT, op_open, "Too many files"},
    {0, op_open, "Path/File access error"},
    // print_line, close_app_file
    {ENOSPC, op_write, "Disk full"},
    {EFBIG, op_write, "Disk full"},
    {EDQUOT, op_write, "Disk full"},
    {0, op_write, "Path/File access error"},  // EACCES, EBADF, EPERM, ...
    // delete_file: every other refusal reads as a missing file
    {ENAMETOOLONG, op_delete, "Bad file name"},
    {0, op_delete, "File not found"},
};

const char* message_for(int error, Operation op) {
  for (const auto& row : kErrnoMessages)
    if ((row.error == error || row.error == 0) && (row.operations & op)) return row.message;
  return "Device I/O error";
}

[[noreturn]] void stop_for(int error, Operation op) { stop_program(message_for(error, op)); }

bool disk_full(int error) { return message_for(error, op_write) == std::string_view("Disk full"); }

bool stat_path(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool is_the_open_app_file(const std::string& path) {
  const AppFile& f = app_file();
  struct stat open_st, st;
  return f.is_open() && fstat(f.fd(), &open_st) == 0 && stat_path(path, st) &&
         open_st.st_dev == st.st_dev && open_st.st_ino == st.st_ino;
}

}  // namespace

void delete_file(std::string_view name) {
  if (!is_valid_name(name, true)) stop_program("Bad file name");
  const auto parts = split_name(name);
  std::vector<std::string> names;
  if (!list_directory(parts.dir, names)) stop_for(errno, op_delete);
  std::vector<std::string> matches;
  for (const auto& n : names)
    if (dos_match(parts.last, n) && is_ordinary_file(parts.dir + n)) matches.push_back(parts.dir + n);
  if (matches.empty()) stop_program("File not found");
  for (const auto& path : matches) {
    if (is_the_open_app_file(path)) stop_program("File already open");
    struct stat st;
    if (!stat_path(path, st)) stop_for(errno, op_delete);
    if (!(st.st_mode & S_IWUSR)) stop_program("Path/File access error");
    if (::unlink(path.c_str()) != 0) stop_for(errno, op_delete);
  }
}

void AppFile::open(std::string_view name) {
  if (!is_valid_name(name, false)) stop_program("Bad file name");
  if (is_open()) stop_program("File already open");
  std::string path(name);
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (const auto existing = find_file(name)) {
    path = *existing;
    struct stat st;
    // Root may write anything; a file without its owner's write bit is
    // read-only all the same.
    if (stat_path(path, st) && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
      stop_program("Path/File access error");
    flags |= O_TRUNC;
  } else {
    // O_EXCL: a hidden file of the same name is not silently replaced.
    flags |= O_CREAT | O_EXCL;
  }
  int fd;
  do fd = ::open(path.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) stop_for(errno, op_open);
  fd_ = fd;
  name_ = std::move(path);
}

void AppFile::print_line(std::string_view text) {
  if (!is_open()) stop_program("Bad file name or number");
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  if (const int error = write_all(fd_, line)) {
    if (disk_full(error)) close_at_end();
    stop_for(error, op_write);
  }
}

void AppFile::close() {
  if (!is_open()) return;
  int error = 0;
  // Devices and pipes cannot be synced, and need not be.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) error = errno;
  if (::close(fd_) != 0 && !error && errno != EINTR) error = errno;
  fd_ = -1;
  if (error) stop_for(error, op_write);
}

void AppFile::close_at_end() noexcept {
  if (!is_open()) return;
  ::fsync(fd_);
  ::close(fd_);
  fd_ = -1;
}

AppFile& app_file() {
  static AppFile file;
  return file;
}

}  // namespace krv
