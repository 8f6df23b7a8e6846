// End-to-end harness: runs a built binary on a pseudo-terminal and reads what
// it shows through the terminal oracle (tests/oracle: libvterm, a terminal
// emulator that is none of ours), so a test sees the screen a user would see
// and not our own idea of it.
//
// Rows and columns are 1-based, as on the program's own screen (row 1-25,
// column 1-80).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_oracle.h"

namespace krv::e2e {

inline constexpr const char* kKrvappPath = KRVAPP_PATH;
inline constexpr const char* kKrvcmdPath = KRVCMD_PATH;
inline constexpr const char* kAppDirSource = KRV_APPDIR;

struct SessionOptions {
  std::string program;  // path of the binary
  std::vector<std::string> args;
  std::string dir;  // working directory ("" = the harness's own)
  // Overrides of a clean base environment (PATH, HOME, TERM=xterm-256color,
  // LANG=C.UTF-8; sanitizer options passed through); nullopt unsets.
  std::map<std::string, std::optional<std::string>> env;
  int rows = 25, cols = 80;
  // What the terminal takes the program's bytes as: nullopt decides it from
  // TERM and the locale the way a user's setup would (a BBS TERM or a
  // non-UTF-8 codeset: raw CP437), true/false force CP437/UTF-8.
  std::optional<bool> cp437;
  // Standard output goes to this file (created or emptied) instead of the
  // pty; "" keeps it on the pty. The controlling terminal stays the pty.
  std::string stdout_path;
};

// The screen as the oracle reads it back (tests/oracle).
using oracle::CursorState;
using oracle::ScreenCell;

// A snapshot of the emulator's screen.
class Screen {
 public:
  Screen(int rows, int cols, std::vector<ScreenCell> cells, CursorState cursor);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  ScreenCell cell(int row, int col) const;
  // The row's CP437 codes, one per column.
  std::string row_text(int row) const;
  // Whether some row holds `cp437_text`.
  bool contains(std::string_view cp437_text) const;
  CursorState cursor() const { return cursor_; }
  // A readable UTF-8 picture with row numbers and the cursor, for failure messages.
  std::string dump() const;

 private:
  int rows_, cols_;
  std::vector<ScreenCell> cells_;
  CursorState cursor_;
};

class PtySession {
 public:
  // Starts `o.program` as a session leader whose controlling terminal
  // (/dev/tty) is the pty. Throws std::runtime_error when it cannot be started.
  explicit PtySession(SessionOptions o);
  ~PtySession();  // kills the child's process group if still running
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types `bytes` (keeps reading the child's output meanwhile, so a full
  // input queue cannot deadlock us).
  void send(std::string_view bytes);

  // Pumps the child's output into the emulator until pred(screen) holds or
  // the timeout passes; false on timeout, or as soon as the terminal has
  // closed with pred still false.
  bool wait_for(const std::function<bool(const Screen&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool wait_for_text(std::string_view cp437_text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Pumps until more than `seen` bytes of output have arrived; no screen is
  // looked at, so a benchmark can time an answer closely.
  bool wait_for_output(std::size_t seen, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  Screen screen() const;

  // Exit status (or 128+signal), reading output meanwhile; nullopt when the
  // child is still running after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  void signal(int sig);
  // Closes the pty's master side, as a caller's connection going away does:
  // the program sees a hang-up. Nothing more can be sent or read.
  void hang_up();
  // Stops reading the program's output for good (a caller who stops
  // reading: the terminal's buffers fill and the program's writes find no room).
  void stop_reading();
  // Sets the pty's window size (the kernel sends SIGWINCH) and the emulator's.
  void resize(int rows, int cols);
  struct termios modes() const;                          // current termios of the pty
  const std::string& output() const { return output_; }  // every byte received so far
  pid_t pid() const { return pid_; }

 private:
  // Waits up to `timeout` for output or the child's exit and takes in what
  // came; false when nothing can come any more.
  bool pump(std::chrono::milliseconds timeout);
  void drain();
  void feed(const char* bytes, std::size_t n);
  enum class Reaping { blocking, if_ended };
  void reap(Reaping how);

  std::unique_ptr<oracle::Terminal> emu_;
  int master_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool eof_ = false;
  bool holding_ = false;
  std::optional<int> status_;
  std::string output_;
};

// A fresh temporary copy of the built application directory (or an empty
// directory), removed with everything in it by the destructor.
class AppDir {
 public:
  enum Contents { programs, empty };  // AppDir dir(AppDir::empty): nothing in it
  explicit AppDir(Contents contents = programs);
  ~AppDir();
  AppDir(const AppDir&) = delete;
  AppDir& operator=(const AppDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;  // full path of `name` in it
  std::string read(const std::string& name) const;  // the file's bytes; throws if missing
  void write(const std::string& name, std::string_view bytes) const;
  // A fixture program: `script` (a shell script, say) written as `name` and
  // made executable, which the interpreter starts like any native program.
  void install(const std::string& name, std::string_view script) const;
  bool exists(const std::string& name) const;
  void remove(const std::string& name) const;
  std::vector<std::string> files() const;  // names, sorted

 private:
  std::string path_;
};

// Options to run krvapp in `dir` with the default terminal.
SessionOptions krvapp_options(const std::string& dir);

// The modes a pty starts with before anyone changes them.
struct termios fresh_pty_modes();

// What /proc/PID/stat says of a live process (nullopt when it is gone).
struct ProcStat {
  std::string name;  // as "(name)"
  char state = '?';  // 'Z' a zombie, gone but for its parent's wait
  pid_t ppid = 0, pgrp = 0, session = 0;
  double cpu_ms = 0;  // user and system time used
};
std::optional<ProcStat> proc_stat(pid_t pid);

// The processes of session `sid` still alive, zombies left out (a session
// leader's whole run, its display programs included).
std::vector<pid_t> session_processes(pid_t sid);

// The live processes, zombies left out, whose environment holds the entry
// `entry` ("NAME=value"): every descendant of a run started with it, even
// one that left the run's session.
std::vector<pid_t> processes_with_env(const std::string& entry);

}  // namespace krv::e2e
