/*
 * Carries screen changes to the terminal and sleeps in poll until input, a signal or a timeout.
 * Painting goes through flush, so a resize or a continue invalidates the view first to get a full
 * repaint. One flag makes the ending run once, whether asked for or left to the destructor.
 */
#include "terminal/display.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "run/run.h"

namespace krv {
namespace {

ViewOptions sized(ViewOptions v, const Terminal& t) {
  v.term_rows = t.rows();
  v.term_cols = t.cols();
  return v;
}

}  // namespace

std::int64_t monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int ms_until(std::optional<std::int64_t> due) {
  if (!due) return -1;
  // A past time gives 0, since poll takes a negative timeout as no limit; the cap of 2^30 ms,
  // about 12 days, fits an int.
  return static_cast<int>(std::clamp<std::int64_t>(*due - monotonic_ms(), 0, 1 << 30));
}

Display::Display(TerminalOptions terminal, ViewOptions view) : terminal_(terminal), view_(sized(view, terminal_)) {
  view_.invalidate(terminal_.rows(), terminal_.cols());
}

Display::~Display() { hand_back(std::nullopt); }

void Display::flush() {
  if (the_run().terminal_lost()) return;
  const std::string bytes = view_.render(screen_);
  if (!bytes.empty()) terminal_.write_all(bytes);
}

void Display::bell() {
  flush();
  terminal_.write_all(TerminalView::bell());
}

void Display::act_on_signals() {
  SignalState& signals = the_run().signals();
  if (signals.continued) {
    signals.continued = 0;
    terminal_.enter_raw();
    // Takes a continue through the branch below, which reads the size anew and repaints.
    signals.resized = 1;
  }
  if (signals.resized) {
    signals.resized = 0;
    terminal_.update_size();
    view_.invalidate(terminal_.rows(), terminal_.cols());
    flush();
  }
}

bool Display::wait(int timeout_ms, WatchedFd also) {
  // While a command runs the keyboard is watched too: its keys go to the
  // command. A terminal whose caller is gone is not watched then: it would
  // wake us at once, again and again, till the command ends.
  const bool keys = also.fd < 0 || !the_run().hung_up();
  const bool room = terminal_.holding() && !the_run().terminal_lost();
  // poll skips a negative descriptor and leaves its revents 0, so a slot switches off without
  // moving the others.
  struct pollfd fds[4] = {{terminal_.signal_fd(), POLLIN, 0},
                          {keys ? terminal_.fd() : -1, POLLIN, 0},
                          {also.fd, also.events, 0},
                          {room ? terminal_.fd() : -1, POLLOUT, 0}};
  const int ready = ::poll(fds, 4, timeout_ms);
  if (ready <= 0) return false;
  if (fds[0].revents) terminal_.drain_signals();
  act_on_signals();
  if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_gone();
  // Any event counts, as poll reports POLLHUP and POLLERR unasked.
  return also.fd >= 0 && fds[2].revents != 0;
}

void Display::hand_back(std::optional<int> start_shape) {
  if (handed_back_) return;
  // Set before the writes, so a later call does nothing.
  handed_back_ = true;
  flush();
  terminal_.write_all(view_.restore(screen_, start_shape), Write::last);
  terminal_.restore_modes();
}

}  // namespace krv
