// The file service: names matched as the DOS file system matches them, file
// deletion, the application file (output channel 1) and REN's rename.
//
// Names. A name is a file name, optionally after a directory part
// ("forms/ARTIST.APP"); the directory part is taken as it is and only the last
// part is matched without regard to the case of ASCII letters. Dot files are
// hidden: they never match. A name is not valid (the run stops with "Bad file
// name") when it is empty, ends in '/', its last part is "." or "..", or it
// holds a control character or one of < > | " : \ ; wildcards "*" and "?" are
// valid only in the last part of a name given to delete_file.
//
// Every failure ends the run through stop_program with the message of the
// failure tables; find_file and rename_file never stop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace krv {

// The existing, non-hidden entry (file, directory or anything else) that
// `name` names without regard to letter case, as its real spelling (the
// directory part as given); an exact spelling wins over other spellings.
std::optional<std::string> find_file(std::string_view name);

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

// Whether `to` is a name REN accepts as a new name: a plain name in the
// directory of the file (no '/'), not empty, not "." or "..", not starting
// with '.' (the file would become hidden), with no control character, no
// blank (REN's arguments are separated by blanks, so a name with one cannot
// be typed) and none of < > | " : * ? \.
// Everything else is an ordinary character: "$(id)" and "a;b" are plain
// names, since no name ever reaches a shell.
bool is_plain_file_name(std::string_view to);

// REN: gives the ordinary, non-hidden file `from` (matched without regard to
// letter case) the name `to` in the same directory, never replacing an
// existing entry, even one whose name differs only in letter case (the file
// itself excepted, so a change of case alone is allowed). False when it cannot
// be done; the caller prints "Duplicate file name or file not found".
bool rename_file(std::string_view from, std::string_view to);

}  // namespace krv
