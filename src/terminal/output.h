// Bytes on their way to a terminal (or a redirected standard output) that may
// stop taking them: a caller who stops reading must never hold up a break, a
// hang-up or a termination request.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace krv {

struct OutputLimits {
  // A terminal that takes no byte for this long counts as hung up.
  std::chrono::milliseconds stall_limit{30'000};
  // How long bytes may wait for room once the run ends on a signal, and for
  // the last bytes of a run (the terminal handed back): they are given up
  // after it rather than hold the ending.
  std::chrono::milliseconds ending_grace{200};
};

// Which bytes a write sends: the run's last (the terminal handed back, a
// report on a redirected output) wait ending_grace at most for room.
enum class Write { ordinary, last };

class OutputChannel {
 public:
  OutputChannel(int fd, OutputLimits limits);

  // Sends what is held from before, then `bytes`, in order. Waits while `fd`
  // takes nothing, but: with a break requested it returns at once and holds
  // the rest, to go out before anything later; with a hang-up or termination
  // request, or for Write::last, it waits ending_grace at most; and after
  // stall_limit with no byte taken the channel is gone. Returns false once it
  // is gone (a failed write, a hung-up terminal): nothing more is sent.
  bool write(std::string_view bytes, Write which = Write::ordinary);

  bool holding() const { return !held_.empty(); }
  bool gone() const { return gone_; }
  int fd() const { return fd_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Requests;
  // Waits for room until `until`, or until a break or termination request
  // other than those in `seen` comes; true when there is room.
  bool wait_for_room(Clock::time_point until, const Requests& seen) const;

  int fd_;
  OutputLimits limits_;
  bool may_block_;  // a descriptor without O_NONBLOCK (a pipe, a file)
  std::string held_;
  bool gone_ = false;
  std::optional<Clock::time_point> stalled_since_;
};

}  // namespace krv
