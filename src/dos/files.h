// The file service of the program's statements: file deletion and the
// application file (output channel 1), on the name rules of fs/names.h. A name
// that is not valid stops the run with "Bad file name"; wildcards are valid
// only in a name given to delete_file.
//
// Every failure ends the run through stop_program with the message of the
// failure table.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace krv {

class AppFile;

// Deletes every ordinary file that `name` matches, "*" and "?" matching as
// wildcards over the whole last part, in name order. Directories, hidden
// files and other special entries (pipes, devices) never match.
// A symbolic link is an entry of its own, like a file: it matches whatever it
// points to (a file, a directory, nothing) and deleting it removes the link
// alone; its target is never looked at, let alone deleted.
// Stops with "Bad file name", "File not found" (nothing matches, or a deletion
// is refused), "File already open" (the open AppFile) or "Path/File access
// error" (no owner write bit: read-only, which root could otherwise delete);
// files deleted before a stop stay deleted.
// `open` is the run's application file: it is never deleted.
void delete_file(std::string_view name, const AppFile& open);

// The application file. Each line goes to the system with write(2) as it is
// printed, so a crash or a kill loses no finished line; close syncs it.
//
// Two runs in one directory must not write one file: from the open until the
// form's rename the file is held with an exclusive lock (flock), and a run
// that finds the file held by another stops with "Permission denied" before it
// has changed a byte of it.
class AppFile {
 public:
  AppFile() = default;
  AppFile(const AppFile&) = delete;
  AppFile& operator=(const AppFile&) = delete;
  ~AppFile() { close_at_end(); }

  // Opens for output: an existing file of that name (any letter case) keeps
  // its entry and name and loses its content once it is held; otherwise the
  // file is created under `name` with mode 0666 less the umask. Only a
  // regular file of one name is an application file: a symbolic link, a hard
  // link (a file with another name too), a pipe, a device or a directory of
  // that name stops the run with "Path/File access error", never opened
  // through, never waited on. Stops with "Bad file name", "File already
  // open", "Path not found", "Path/File access error", "Too many files",
  // "Permission denied" (held by another run) or a device message.
  void open(std::string_view name);

  // Writes the bytes of `text` unchanged, then CR LF. Stops with "Bad file
  // name or number" when closed; "Disk full" (the file is closed first) when
  // the disk takes fewer bytes; "Path/File access error" when refused. A
  // failed line is cut off again, so the file holds whole lines only.
  void print_line(std::string_view text);

  // Syncs and closes; does nothing when closed. Fails as print_line does. The
  // file stays held (not open: no line can be written) until rename_written,
  // the next open or the end of the run.
  void close();

  // The end of a form: gives the file just closed, found under `from`
  // without regard to letter case, the new name `to` (CP437 text, made a name
  // in the system's encoding: UTF-8 glyphs where the locale is UTF-8, the
  // bytes as they are elsewhere), by REN's rules (rename_file). A name that
  // would hold a control character in the system's encoding (elsewhere than
  // UTF-8, the CP437 glyphs 0x80-0x9F are the C1 controls) is refused as REN
  // refuses one typed. Only the file this run wrote and still holds is
  // renamed, never one another run has put under `from` since. Lets go of
  // the file. The name the file now has, as the system keeps it; nullopt
  // when it cannot be done. The new name is synced to its directory by
  // sync_rename, which anything that tells of the file calls first, or at
  // the latest by catch_up or the end of the run.
  std::optional<std::string> rename_written(std::string_view from, std::string_view to);
  // Syncs the directory of the last rename, if not done yet: the new name
  // survives a power cut. Never stops (what was written is in the file
  // already, and a caller is not told of a failure).
  void sync_rename() noexcept;

  // Work for the disk while the caller reads the screen, which no one waits
  // for: the lines printed since the disk was last handed any are handed to
  // it, at most every 100 ms (so close waits less for them), and a rename
  // is synced. Never stops.
  void catch_up() noexcept;

  // Closes without ever stopping: for the end of a run (end, stop, break),
  // when a failure can no longer be reported. A rename is synced.
  void close_at_end() noexcept;

  bool is_open() const { return fd_ >= 0; }
  // The name the file was opened under (the existing entry's spelling).
  const std::string& name() const { return name_; }
  int fd() const { return fd_; }

 private:
  void let_go() noexcept;

  int fd_ = -1;                                      // open for output
  int held_ = -1;                                    // closed for output, still locked until the rename
  off_t whole_ = 0;                                  // the length of the whole lines written
  bool behind_ = false;                              // lines printed that the disk was not handed yet
  std::chrono::steady_clock::time_point handed_at_;  // when the disk was last handed lines
  std::optional<std::string> unsynced_dir_;          // where the last rename is not synced yet
  std::string name_;
};

// A CP437 text as a file name in the system's encoding (see rename_written).
std::string system_file_name(std::string_view cp437);

}  // namespace krv
