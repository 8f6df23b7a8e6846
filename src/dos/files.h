// The file service of the program's statements: file deletion and the
// application file (output channel 1), on the name rules of fs/names.h. A name
// that is not valid stops the run with "Bad file name"; wildcards are valid
// only in a name given to delete_file.
//
// Every failure ends the run through stop_program with the message of the
// failure table.
#pragma once

#include <string>
#include <string_view>

namespace krv {

// Deletes every ordinary file that `name` matches, "*" and "?" matching as
// wildcards over the whole last part, in name order. Directories and hidden
// files never match. Stops with "Bad file name", "File not found" (nothing
// matches, or a deletion is refused), "File already open" (the open AppFile)
// or "Path/File access error" (no owner write bit: read-only, which root
// could otherwise delete); files deleted before a stop stay deleted.
void delete_file(std::string_view name);

// The application file. Each line goes to the system with write(2) as it is
// printed, so a crash or a kill loses no finished line; close syncs it.
class AppFile {
 public:
  AppFile() = default;
  AppFile(const AppFile&) = delete;
  AppFile& operator=(const AppFile&) = delete;
  ~AppFile() { close_at_end(); }

  // Opens for output: an existing file of that name (any letter case) keeps
  // its entry and name and loses its content; otherwise the file is created
  // under `name` with mode 0666 less the umask. Stops with "Bad file name",
  // "File already open", "Path not found", "Path/File access error", "Too
  // many files", "Permission denied" or a device message.
  void open(std::string_view name);

  // Writes the bytes of `text` unchanged, then CR LF. Stops with "Bad file
  // name or number" when closed; "Disk full" (the file is closed first) when
  // the disk takes fewer bytes; "Path/File access error" when refused.
  void print_line(std::string_view text);

  // Syncs and closes; does nothing when closed. Fails as print_line does.
  void close();

  // Closes without ever stopping: for the end of a run (end, stop, break),
  // when a failure can no longer be reported.
  void close_at_end() noexcept;

  bool is_open() const { return fd_ >= 0; }
  // The name the file was opened under (the existing entry's spelling).
  const std::string& name() const { return name_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string name_;
};

// The one AppFile of the process, channel 1.
AppFile& app_file();
inline void open_app_file(std::string_view name) { app_file().open(name); }
inline void close_app_file() { app_file().close(); }

}  // namespace krv
