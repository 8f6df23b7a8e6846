// The 80 x 25 pseudo-terminal commands run on, in raw mode. Opened for the
// first command and kept: opening and closing a pty costs more than most of
// what a display program does. Before each command it is made as a new one
// would be: no byte left in either direction, raw mode, 80 x 25, no
// exclusive use, the standard line discipline. One still held as some
// session's controlling terminal (something of an earlier command outlived
// it) is closed and a new one opened instead.
#pragma once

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

 private:
  bool open_new();
  bool made_like_new();
  void close_both();

  int master_ = -1;
  int slave_ = -1;
};

}  // namespace krv
