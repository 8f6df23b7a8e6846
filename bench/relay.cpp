/*
 * Waits for one byte on standard input, then runs the program on a raw pty and copies its output
 * to standard output until that terminal closes.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "fs/io.h"
#include "raw_pty.h"

namespace krv::bench {

int relay(const std::string& program, const std::string& dir) {
  char key;
  while (::read(0, &key, 1) < 0 && errno == EINTR) {
  }
  RawPty pty(RawPty::Modes::raw);
  if (!pty.start({program, {}, {"TERM=ansi"}, dir})) return 1;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(pty.master_fd(), buf, sizeof buf);
    if (n > 0) {
      if (krv::write_all(STDOUT_FILENO, std::string_view(buf, static_cast<std::size_t>(n))) != 0) return 1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The master is nonblocking: the program is silent but still there, so wait without limit.
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p {
        pty.master_fd(), POLLIN, 0
      };
      ::poll(&p, 1, -1);
      continue;
    }
    break;  // EIO: the program has closed its terminal
  }
  return pty.wait_exit(std::chrono::seconds(10)) == 0 ? 0 : 1;
}

}  // namespace krv::bench
