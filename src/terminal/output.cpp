#include "terminal/output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "run/run.h"

namespace krv {

// What the program is asked to do, as the write loop sees it.
struct OutputChannel::Requests {
  bool brk = false;
  bool terminate = false;
  static Requests now() { return {the_run().end_requested(), the_run().terminating()}; }
  friend bool operator==(const Requests&, const Requests&) = default;
};

OutputChannel::OutputChannel(int fd, OutputLimits limits)
    : fd_(fd), limits_(limits), may_block_(fd >= 0 && (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0) {}

bool OutputChannel::write(std::string_view bytes, Write which) {
  if (gone_) return false;
  held_.append(bytes);
  std::size_t sent = 0;
  while (sent < held_.size()) {
    // A descriptor that may block is written only as much as it has room
    // for, so the write itself never waits.
    const bool room = !may_block_ || wait_for_room(Clock::now(), Requests::now());
    if (room) {
      std::size_t chunk = held_.size() - sent;
      if (may_block_) chunk = std::min<std::size_t>(chunk, PIPE_BUF);
      const ssize_t n = ::write(fd_, held_.data() + sent, chunk);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        stalled_since_.reset();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        gone_ = true;  // EIO: the terminal hung up; EPIPE: no reader
        break;
      }
    }
    // No room: the terminal takes nothing now.
    const Requests asked = Requests::now();
    const Clock::time_point now = Clock::now();
    if (!stalled_since_) stalled_since_ = now;
    const bool ending = which == Write::last || asked.terminate;
    if (!ending && asked.brk) break;  // the break is acted on; the rest goes out later
    const auto until =
        *stalled_since_ + (ending ? std::min(limits_.stall_limit, limits_.ending_grace) : limits_.stall_limit);
    if (now >= until) {
      gone_ = true;
      break;
    }
    wait_for_room(until, asked);
  }
  if (gone_) {
    held_.clear();
  } else {
    held_.erase(0, sent);
  }
  return !gone_;
}

bool OutputChannel::wait_for_room(Clock::time_point until, const Requests& seen) const {
  // The requests are looked at again with their signals held back, and the
  // signals let in only inside ppoll: one that comes in between wakes the
  // wait instead of being slept through.
  sigset_t asked, normal;
  sigemptyset(&asked);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&asked, sig);
  ::pthread_sigmask(SIG_BLOCK, &asked, &normal);
  bool room = false;
  if (Requests::now() == seen) {
    const auto left = std::max(Clock::duration::zero(), until - Clock::now());
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec ts{static_cast<time_t>(secs.count()),
                      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count())};
    pollfd p{fd_, POLLOUT, 0};
    room = ::ppoll(&p, 1, &ts, &normal) > 0 && (p.revents & POLLOUT) != 0;
  }
  ::pthread_sigmask(SIG_SETMASK, &normal, nullptr);
  return room;
}

}  // namespace krv
