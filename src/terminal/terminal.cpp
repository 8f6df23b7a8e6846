#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "run/run.h"
#include "screen/text_screen.h"
#include "terminal/terminal_view.h"

namespace krv {

namespace {

// The handlers' part of the run: flags, the wake-up pipe, the crash hand-back.
SignalState& handled() { return the_run().signals(); }

void wake() {
  const int saved = errno;
  if (handled().wake_pipe[1] >= 0) {
    const char b = 0;
    [[maybe_unused]] auto n = ::write(handled().wake_pipe[1], &b, 1);
  }
  errno = saved;
}

void on_signal(int sig) {
  SignalState& s = handled();
  switch (sig) {
    case SIGINT:
      // A break while a command runs is the command's business.
      if (s.command_pgid > 0) {
        ::kill(-static_cast<pid_t>(s.command_pgid), SIGINT);
        s.command_broken = 1;
      } else {
        the_run().request_end(EndReason::brk);
      }
      break;
    case SIGWINCH:
      s.resized = 1;
      break;
    case SIGCONT:
      s.continued = 1;
      break;
    case SIGCHLD:
      break;  // only wakes a command's wait
    case SIGHUP:
    case SIGTERM:
      if (s.command_pgid > 0) ::kill(-static_cast<pid_t>(s.command_pgid), sig);
      the_run().request_end(sig == SIGHUP ? EndReason::hangup : EndReason::terminate);
      break;
    default:
      break;
  }
  wake();
}

// The hand-back of a crash, put together at compile time as a handler cannot
// allocate; where the cursor is, is not known there, so the shell goes on on
// a line of its own.
constexpr auto kFatalBack = [] {
  constexpr std::string_view kParts[] = {TerminalView::kResetAttributes, TerminalView::kCursorBack, "\r\n"};
  std::array<char, kParts[0].size() + kParts[1].size() + kParts[2].size()> out{};
  std::size_t at = 0;
  for (std::string_view part : kParts)
    for (char c : part) out[at++] = c;
  return out;
}();

// A crash must not leave the terminal in raw mode with a hidden cursor, nor a
// command running.
void on_fatal(int sig) {
  const SignalState& s = handled();
  if (s.command_pgid > 0) ::kill(-static_cast<pid_t>(s.command_pgid), SIGKILL);
  if (s.tty_modes_saved && s.tty_fd >= 0) {
    [[maybe_unused]] auto n = ::write(s.tty_fd, kFatalBack.data(), kFatalBack.size());
    // TCSANOW: a terminal that stopped reading must not hold up the crash.
    ::tcflush(s.tty_fd, TCIFLUSH);
    ::tcsetattr(s.tty_fd, TCSANOW, &s.tty_modes);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_handlers() {
  if (handled().wake_pipe[0] < 0) {
    if (::pipe2(handled().wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw TerminalError("cannot create a pipe");
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: poll() must wake
  for (int sig : {SIGINT, SIGWINCH, SIGCONT, SIGCHLD, SIGHUP, SIGTERM}) ::sigaction(sig, &sa, nullptr);
  struct sigaction fatal {};
  fatal.sa_handler = on_fatal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) ::sigaction(sig, &fatal, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void terminal_gone() { the_run().request_end(EndReason::lost); }

Terminal::Terminal(TerminalOptions o) : assume_full_size_(o.assume_full_size) {
  if (o.fd >= 0) {
    // A descriptor of its own, so non-blocking reads leave the caller's
    // descriptors as the board set them.
    const char* name = ::isatty(o.fd) ? ::ttyname(o.fd) : nullptr;
    if (name) fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw TerminalError("krvapp: standard input is not a terminal; a board starts the door on its pty");
  } else {
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd_ < 0) throw TerminalError("krvapp: no controlling terminal; run it in a terminal window");
  if (::tcgetattr(fd_, &saved_) != 0) {
    ::close(fd_);
    throw TerminalError("krvapp: /dev/tty is not a terminal");
  }
  update_size();
  if (rows_ < kMinRows || cols_ < kCols) {
    ::close(fd_);
    throw TerminalError("krvapp: the terminal is " + std::to_string(cols_) + "x" + std::to_string(rows_) +
                        "; it needs at least " + std::to_string(kCols) + " columns and " + std::to_string(kMinRows) +
                        " rows");
  }
  out_.emplace(fd_, o.output);
  handled().tty_modes = saved_;
  handled().tty_fd = fd_;
  handled().tty_modes_saved = 1;
  install_handlers();
  enter_raw();
}

Terminal::~Terminal() {
  restore_modes();
  handled().tty_modes_saved = 0;
  handled().tty_fd = -1;
  ::close(fd_);
}

int Terminal::signal_fd() const { return handled().wake_pipe[0]; }

void Terminal::drain_signals() const {
  char buf[64];
  while (::read(handled().wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

bool Terminal::update_size() {
  struct winsize ws {};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
    // Some terminals report no size; take them for the screen they must be.
    ws.ws_row = kRows;
    ws.ws_col = kCols;
  }
  if (assume_full_size_ && (ws.ws_row < 25 || ws.ws_col < 80)) {
    ws.ws_row = 25;
    ws.ws_col = 80;
  }
  const bool changed = ws.ws_row != rows_ || ws.ws_col != cols_;
  rows_ = ws.ws_row;
  cols_ = ws.ws_col;
  return changed;
}

void Terminal::enter_raw() const {
  struct termios t = saved_;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_lflag |= ISIG;  // the kernel raises SIGINT at the break key and drops the typed-ahead keys
  t.c_lflag &= ~NOFLSH;
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VINTR] = 0x1C;  // Ctrl+\ is Ctrl+Break
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  t.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &t);
}

void Terminal::write_all(std::string_view bytes, Write which) {
  if (the_run().terminal_lost()) return;
  // A terminal that is gone takes nothing more; there is no one to tell.
  if (!out_->write(bytes, which)) terminal_gone();
}

void Terminal::restore_modes() const { ::tcsetattr(fd_, TCSANOW, &saved_); }

void Terminal::flush_input() const { ::tcflush(fd_, TCIFLUSH); }

}  // namespace krv
