// The controlling terminal: raw mode, its size, the signals that reach the
// program, and handing the terminal back exactly as it was found.
#pragma once

#include <termios.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "screen/text_screen.h"
#include "terminal/output.h"

namespace krv {

// The fewest rows a terminal may have: 80 x 24 is PuTTY's and xterm's default
// and what tmux leaves beside its status line. A row short, it shows the 24
// rows that hold the cursor (TerminalView).
inline constexpr int kMinRows = kRows - 1;

// No controlling terminal, or one smaller than 80 x 24.
class TerminalError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The terminal went away (read end of file, poll hang-up, a refused write, a
// stall): the run ends as on a hang-up, and nothing more is written to it
// (Run::request_end with EndReason::lost).
void terminal_gone();

struct TerminalOptions {
  // The terminal on this descriptor (a door's standard input, which carries
  // the caller), opened anew by its name; -1: the controlling terminal.
  int fd = -1;
  // A terminal that reports less than 80 x 25 (a board's pty often says 0 x 0
  // or 80 x 24) is taken for 80 x 25 instead of refused.
  bool assume_full_size = false;
  // When a terminal that stopped reading counts as hung up.
  OutputLimits output;
};

class Terminal {
 public:
  // Opens /dev/tty (or the terminal of o.fd) and puts it into raw mode: no
  // echo, no canonical mode, no flow control, CR kept as CR, and Ctrl+\ as the
  // interrupt character (the break key). Throws TerminalError when there is no
  // terminal or it is too small.
  explicit Terminal(TerminalOptions o = {});
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int fd() const { return fd_; }
  // The read end of the signal self-pipe: readable after any handled signal.
  int signal_fd() const;
  void drain_signals() const;

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Reads the size again (after SIGWINCH); returns true when it changed.
  bool update_size();

  // Sends bytes in order, never holding up a break, a hang-up or a
  // termination request (see OutputChannel); a terminal that takes nothing
  // for the stall limit is gone. Write::last: the hand-back, bounded by the
  // ending grace.
  void write_all(std::string_view bytes, Write which = Write::ordinary);
  // Bytes a break left unsent: they go out before the next ones.
  bool holding() const { return out_->holding(); }
  // Drops what was typed and not yet read.
  void flush_input() const;
  // Puts the raw mode back (after SIGCONT).
  void enter_raw() const;
  // The terminal modes as they were found, at once: never waits for output
  // to drain. Safe to call more than once.
  void restore_modes() const;

 private:
  int fd_ = -1;
  bool assume_full_size_ = false;
  int rows_ = 0;
  int cols_ = 0;
  struct termios saved_ {};
  std::optional<OutputChannel> out_;
};

}  // namespace krv
