#include "dos/command_pty.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "screen/text_screen.h"

namespace krv {
namespace {

// Bytes reach the screen exactly as the program writes them, and keys reach
// it as typed. A pty always receives (CREAD): asked for without, the C
// library takes the setting as refused.
termios raw_modes() {
  termios modes{};
  ::cfmakeraw(&modes);
  modes.c_cflag |= CREAD;
  return modes;
}

winsize dos_screen_size() {
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  return ws;
}

}  // namespace

CommandPty::~CommandPty() {
  close_both();
  if (children_ >= 0) ::close(children_);
}

std::string CommandPty::children() {
  if (children_ < 0 || children_of_ != ::gettid()) {
    if (children_ >= 0) ::close(children_);
    children_of_ = ::gettid();
    const std::string list = "/proc/self/task/" + std::to_string(children_of_) + "/children";
    children_ = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
  }
  std::string text;
  char buf[4096];
  for (off_t at = 0; children_ >= 0;) {
    const ssize_t n = ::pread(children_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

bool CommandPty::ready() {
  if (master_ >= 0 && made_like_new()) return true;
  close_both();
  return open_new();
}

bool CommandPty::open_new() {
  termios modes = raw_modes();
  winsize ws = dos_screen_size();
  if (::openpty(&master_, &slave_, nullptr, &modes, &ws) != 0) {
    master_ = slave_ = -1;
    return false;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, O_NONBLOCK);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  return true;
}

bool CommandPty::made_like_new() {
  // The last command's session ended with its leader, which leaves the
  // terminal to no session; one that still has a session is not ours to give.
  pid_t sid = 0;
  if (::ioctl(master_, TIOCGSID, &sid) == 0) return false;
  int discipline = -1;
  if (::ioctl(slave_, TIOCGETD, &discipline) != 0 || discipline != N_TTY) return false;
  const termios modes = raw_modes();
  const winsize ws = dos_screen_size();
  // Keys the command left unread were taken back before its end; output of
  // what it left behind, written after its end, is not shown. The slave's
  // file flags are the command's standard streams' (which it may have made
  // non-blocking): blocking again.
  return ::fcntl(slave_, F_SETFL, 0) == 0 && ::tcflush(slave_, TCIFLUSH) == 0 && ::tcflush(master_, TCIFLUSH) == 0 &&
         ::tcsetattr(slave_, TCSANOW, &modes) == 0 && ::ioctl(slave_, TIOCSWINSZ, &ws) == 0 &&
         ::ioctl(slave_, TIOCNXCL) == 0;
}

void CommandPty::close_both() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
}

}  // namespace krv
