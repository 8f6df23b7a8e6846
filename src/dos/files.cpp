#include "dos/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "fs/io.h"
#include "fs/names.h"
#include "run/stop.h"
#include "screen/cp437.h"

namespace krv {
namespace {

// What the system was asked to do when it failed; the messages differ by it.
enum Operation : unsigned {
  op_open = 1,    // opening or creating the AppFile
  op_write = 2,   // writing, syncing or closing it
  op_delete = 4,  // listing and deleting for delete_file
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
    {EROFS, op_any, "Permission denied"},    // a write-protected disk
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
    // AppFile::open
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
    // AppFile::print_line, AppFile::close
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

// The entry itself: a symbolic link is looked at, never followed.
bool lstat_path(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file with more than one name (a hard link) is another name's content as
// well: cutting it would change that file, so it is refused as a link is.
bool has_other_names(const struct stat& st) { return st.st_nlink > 1; }

// A control character in a name made for the system: C0 and DEL, and C1
// (U+0080-U+009F; outside a UTF-8 locale, the bytes 0x80-0x9F, which an 8-bit
// terminal takes as controls). A terminal listing the directory would act on
// them.
bool has_control_character(std::string_view name, bool utf8) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (!utf8 && c >= 0x80 && c <= 0x9F) return true;
    if (utf8 && c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// An entry that is there but is no regular file: a link, a pipe, a device, a
// directory.
bool is_special(const std::string& path) {
  struct stat st;
  return lstat_path(path, st) && !S_ISREG(st.st_mode);
}

// What delete_file deletes: a regular file, or a link as an entry of its own.
bool is_deletable_entry(const std::string& path) {
  struct stat st;
  return lstat_path(path, st) && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

bool is_the_open_app_file(const AppFile& f, const std::string& path) {
  struct stat open_st, st;
  return f.is_open() && fstat(f.fd(), &open_st) == 0 && lstat_path(path, st) && same_file(open_st, st);
}

// Another run renaming or deleting the file between the look and the lock
// makes the open look again; a few times are plenty.
constexpr int kOpenAttempts = 3;

}  // namespace

void delete_file(std::string_view name, const AppFile& open) {
  if (!is_valid_name(name, Wildcards::allowed)) stop_program("Bad file name");
  const auto parts = split_name(name);
  std::vector<std::string> names;
  if (!list_directory(parts.dir, names)) stop_for(errno, op_delete);
  std::vector<std::string> matches;
  for (const auto& n : names)
    if (dos_match(parts.last, n) && is_deletable_entry(parts.dir + n)) matches.push_back(parts.dir + n);
  if (matches.empty()) stop_program("File not found");
  for (const auto& path : matches) {
    if (is_the_open_app_file(open, path)) stop_program("File already open");
    struct stat st;
    if (!lstat_path(path, st)) stop_for(errno, op_delete);
    // A link's own mode is always 0777: a link is never read-only, whatever
    // its target is.
    if (!(st.st_mode & S_IWUSR)) stop_program("Path/File access error");
    // unlink(2) removes the entry itself and never follows a link.
    if (::unlink(path.c_str()) != 0) stop_for(errno, op_delete);
  }
}

void AppFile::open(std::string_view name) {
  if (!is_valid_name(name, Wildcards::refused)) stop_program("Bad file name");
  if (is_open()) stop_program("File already open");
  let_go();
  for (int attempt = 1;; ++attempt) {
    const bool last_attempt = attempt == kOpenAttempts;
    std::string path(name);
    // No O_TRUNC: the content of a file another run holds is not ours to
    // discard. O_NOFOLLOW: never through a symbolic link. O_NONBLOCK: a pipe
    // or device put there meanwhile can never make the open wait.
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    const auto existing = find_file(name);
    if (existing) {
      path = *existing;
      struct stat st;
      // Only a regular file is an application file. Root may write anything;
      // a file without its owner's write bit is read-only all the same.
      if (lstat_path(path, st) && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR) || has_other_names(st)))
        stop_program("Path/File access error");
    } else {
      // O_EXCL: a hidden file of the same name, or a link, is not replaced.
      flags |= O_CREAT | O_EXCL;
    }
    // A new application holds the applicant's phone number and birth date:
    // only its owner reads it, whatever the umask.
    int fd;
    do fd = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int error = errno;
      // Gone since the look (renamed by another run), or made since: look again.
      if (!last_attempt && ((existing && error == ENOENT) || (!existing && error == EEXIST))) continue;
      // A link (ELOOP), a pipe without reader (ENXIO), ... put there meanwhile.
      if (is_special(path)) stop_program("Path/File access error");
      stop_for(error, op_open);
    }
    struct stat held;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      stop_program("Path/File access error");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int locked;
    do locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int error = errno;  // EWOULDBLOCK: another run holds it
      ::close(fd);
      stop_for(error, op_open);
    }
    // The run that held the file may have renamed it away between our open
    // and our lock: then the name is no longer the file we hold.
    struct stat now;
    if (!lstat_path(path, now) || !same_file(now, held)) {
      ::close(fd);
      if (!last_attempt) continue;
      stop_program("Permission denied");
    }
    // A hard link made to it since the look: its content is another name's too.
    if (::fstat(fd, &held) != 0 || has_other_names(held)) {
      ::close(fd);
      stop_program("Path/File access error");
    }
    if (::ftruncate(fd, 0) != 0) {
      const int error = errno;
      ::close(fd);
      stop_for(error, op_open);
    }
    fd_ = fd;
    whole_ = 0;
    name_ = std::move(path);
    return;
  }
}

void AppFile::print_line(std::string_view text) {
  if (!is_open()) stop_program("Bad file name or number");
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  if (const int error = write_all(fd_, line)) {
    // Whatever part of this line got in is cut off again: the file holds whole
    // lines only. Giving bytes back works on a full disk too.
    while (::ftruncate(fd_, whole_) != 0 && errno == EINTR) {
    }
    if (disk_full(error)) close_at_end();
    stop_for(error, op_write);
  }
  whole_ += static_cast<off_t>(line.size());
  behind_ = true;
}

void AppFile::close() {
  if (!is_open()) return;
  int error = 0;
  // Devices and pipes cannot be synced, and need not be.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) error = errno;
  // Kept, and with it the lock, for the form's rename.
  held_ = std::exchange(fd_, -1);
  if (error) stop_for(error, op_write);
}

std::optional<std::string> AppFile::rename_written(std::string_view from, std::string_view to) {
  if (held_ < 0) return std::nullopt;
  // Checked as typed, so a CP437 symbol glyph (codes 1-31) is refused as the
  // control code it is, whatever the system's encoding.
  std::optional<std::string> renamed;
  if (is_plain_file_name(to)) {
    std::string name = system_file_name(to);
    if (!has_control_character(name, locale_is_utf8()) && rename_file(from, name, held_)) {
      // The new name is made durable before anyone is told of it, but not
      // before the menu: no one is told of it there.
      unsynced_dir_ = std::string(split_name(from).dir);
      renamed = std::move(name);
    }
  }
  let_go();
  return renamed;
}

void AppFile::sync_rename() noexcept {
  if (unsynced_dir_) sync_directory(*std::exchange(unsynced_dir_, std::nullopt));
}

void AppFile::catch_up() noexcept {
  // Each handing rewrites the file's last page: not more often than a
  // typist's pace asks for it.
  constexpr auto kHandEvery = std::chrono::milliseconds(100);
  if (is_open() && behind_) {
    const auto now = std::chrono::steady_clock::now();
    if (now - handed_at_ >= kHandEvery) {
      // Starts the writing and returns; close's fsync then finds less to do.
      ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
      behind_ = false;
      handed_at_ = now;
    }
  }
  sync_rename();
}

void AppFile::close_at_end() noexcept {
  if (is_open()) {
    ::fsync(fd_);
    ::close(std::exchange(fd_, -1));
  }
  let_go();
  sync_rename();
}

void AppFile::let_go() noexcept {
  if (held_ >= 0) ::close(std::exchange(held_, -1));
}

std::string system_file_name(std::string_view cp437) {
  if (!locale_is_utf8()) return std::string(cp437);
  std::string name;
  for (unsigned char c : cp437) append_utf8(name, cp437_to_unicode(c));
  return name;
}

}  // namespace krv
