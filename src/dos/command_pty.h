// The 80 x 25 pseudo-terminal commands run on, in raw mode. Opened for the
// first command and kept: opening and closing a pty costs more than most of
// what a display program does. Before each command it is made as a new one
// would be: no byte left in either direction, raw mode, 80 x 25, no
// exclusive use, the standard line discipline. One still held as some
// session's controlling terminal (something of an earlier command outlived
// it) is closed and a new one opened instead.
//
// With it goes the kernel's list of this thread's children, which the end of
// each command reads to find what the command left behind: kept open, it is
// read again in a fraction of an opening's time.
#pragma once

#include <sys/types.h>

#include <string>

namespace krv {

class CommandPty {
 public:
  CommandPty() = default;
  ~CommandPty();
  CommandPty(const CommandPty&) = delete;
  CommandPty& operator=(const CommandPty&) = delete;

  // Both sides, ready for a new command; false when no pty could be opened,
  // with errno saying why. The master side is non-blocking, the slave side
  // blocking (a command's standard streams share its flags); both close on exec.
  bool ready();
  int master() const { return master_; }
  int slave() const { return slave_; }

  // The pids of this thread's children, blank-separated ("" when none or
  // when the list cannot be read).
  std::string children();

 private:
  bool open_new();
  bool made_like_new();
  void close_both();

  int master_ = -1;
  int slave_ = -1;
  int children_ = -1;      // /proc/self/task/<tid>/children
  pid_t children_of_ = 0;  // that tid
};

}  // namespace krv
