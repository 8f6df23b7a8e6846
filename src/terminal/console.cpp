#include "terminal/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "run/stop.h"
#include "terminal/commands.h"
#include "terminal/term_names.h"

namespace krv {
namespace {

ViewOptions view_options(const Terminal& t, const ConsoleOptions& c) {
  ViewOptions o = view_options_from_env();
  if (c.encoding) o.encoding = *c.encoding;
  if (c.bbs_encoding) {
    o.encoding = *c.bbs_encoding;
    o.bbs = true;
    o.truecolor = false;
  }
  o.term_rows = t.rows();
  o.term_cols = t.cols();
  return o;
}

const char* term_name() {
  const char* t = std::getenv("TERM");
  return t ? t : "";
}

KeyDecoder::Options key_options(const ConsoleOptions& c, const ViewOptions& v) {
  if (!c.bbs_encoding) {
    KeyDecoder::Options o = KeyDecoder::options_for(term_name(), v.encoding == Encoding::utf8);
    if (c.encoding) o.utf8 = *c.encoding == Encoding::utf8;
    return o;
  }
  KeyDecoder::Options o;
  o.utf8 = *c.bbs_encoding == Encoding::utf8;
  o.bbs = true;
  return o;
}

}  // namespace

std::int64_t monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int ms_until(std::int64_t due) { return static_cast<int>(std::clamp<std::int64_t>(due - monotonic_ms(), 0, 1 << 30)); }

Console::Console(ConsoleOptions o)
    : terminal_(o.terminal),
      view_(view_options(terminal_, o)),
      keys_(key_options(o, view_.options())),
      output_(screen_) {
  view_.invalidate(terminal_.rows(), terminal_.cols());
  // Normal cursor-key mode: the arrows come as CSI sequences, so the SS3 forms
  // can only be PuTTY's Ctrl+arrows.
  terminal_.write_all("\x1b[?1l");
  // Ask for the cursor's shape, to give it back as found (the "default" shape
  // is a blinking block to xterm, whatever its user set). The answer comes
  // with the keys, whenever it comes; the first paint does not wait for it.
  // Not where ESC P is no string: a BBS caller's ANSI terminal, or the Linux
  // console, would show the rest.
  if (!view_.options().bbs && !term_in_family(term_name(), "linux")) terminal_.write_all(kCursorShapeQuery);
}

Console::~Console() { hand_back(); }

void Console::flush() {
  if (signal_flags.lost) return;
  const std::string bytes = view_.render(screen_);
  if (!bytes.empty()) terminal_.write_all(bytes);
}

void Console::pump_input() {
  // Everything waiting is read before any decision by time: bytes that waited
  // while the program was busy belong to the sequence before them.
  const std::string bytes = read_waiting();
  const std::int64_t now = monotonic_ms();
  if (!bytes.empty()) keys_.feed(bytes, now);
  // The input was just seen empty: the time since the last byte was quiet.
  keys_.advance(now);
}

std::string Console::read_waiting() {
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(terminal_.fd(), buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && errno != EAGAIN)) terminal_gone();
    return bytes;
  }
}

KeyString Console::read_key() {
  handle_signals();
  if (!keys_.has_key()) pump_input();
  KeyString k = keys_.pop_key();
  if (watch_) watch_->check(monotonic_ms(), !k.empty());
  return k;
}

void Console::handle_signals() {
  if (signal_flags.continued) {
    signal_flags.continued = 0;
    terminal_.enter_raw();
    signal_flags.resized = 1;
  }
  if (signal_flags.resized) {
    signal_flags.resized = 0;
    terminal_.update_size();
    view_.invalidate(terminal_.rows(), terminal_.cols());
    flush();
  }
}

void Console::flush_cursor() {
  if (signal_flags.lost) return;
  const std::string bytes = view_.render_cursor(screen_);
  if (!bytes.empty()) terminal_.write_all(bytes);
}

bool Console::wait(int extra_fd, int timeout_ms, bool paint, bool extra_write) {
  if (paint) flush();
  // While a command runs the keyboard is watched too: its keys go to the
  // command (take_typed). A terminal whose caller is gone is not watched then:
  // it would wake us at once, again and again, till the command ends.
  // Bytes a break held back go out as soon as the terminal has room.
  const bool keys = extra_fd < 0 || !signal_flags.hangup;
  const bool room = terminal_.holding() && !signal_flags.lost;
  struct pollfd fds[4] = {{terminal_.signal_fd(), POLLIN, 0},
                          {keys ? terminal_.fd() : -1, POLLIN, 0},
                          {extra_fd, static_cast<short>(POLLIN | (extra_write ? POLLOUT : 0)), 0},
                          {room ? terminal_.fd() : -1, POLLOUT, 0}};
  const std::optional<std::int64_t> due = extra_fd >= 0 && watch_ ? watch_->command_deadline() : std::nullopt;
  if (due) {
    const int until_due = ms_until(*due);
    if (timeout_ms < 0 || until_due < timeout_ms) timeout_ms = until_due;
  }
  const int ready = ::poll(fds, 4, timeout_ms);
  if (due) watch_->command_check(monotonic_ms());
  if (ready <= 0) return false;
  if (fds[0].revents) terminal_.drain_signals();
  handle_signals();
  if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_gone();
  return extra_fd >= 0 && fds[2].revents != 0;
}

std::string Console::take_typed() {
  std::string typed = std::exchange(held_report_, std::string());
  if (signal_flags.hangup) return typed;
  typed += read_waiting();
  // The answer to our cursor-shape query is ours, not the command's: it goes
  // to the key decoder, which keeps the shape; the start of one waits for the rest.
  for (std::size_t at = typed.find("\x1bP"); at != std::string::npos; at = typed.find("\x1bP", at)) {
    int shape = -1;
    const auto report = KeyDecoder::status_report(std::string_view(typed).substr(at), shape);
    if (!report) {
      ++at;
    } else if (*report == 0) {
      held_report_ = typed.substr(at);
      typed.erase(at);
    } else {
      keys_.feed(std::string_view(typed).substr(at, *report), monotonic_ms());
      typed.erase(at, *report);
    }
  }
  return typed;
}

void Console::give_back_typed(std::string_view bytes) {
  std::string back(bytes);
  back += std::exchange(held_report_, std::string());
  if (!back.empty()) keys_.feed(back, monotonic_ms());
}

void Console::wait_for_input() {
  int timeout = -1;
  std::optional<std::int64_t> due = keys_.deadline();
  if (watch_) {
    if (auto w = watch_->deadline()) due = due ? std::min(*due, *w) : *w;
  }
  if (due) timeout = ms_until(*due);
  wait(-1, timeout);
}

void Console::bell() {
  flush();
  terminal_.write_all(TerminalView::bell());
}

void Console::discard_typeahead() {
  terminal_.flush_input();
  keys_.clear();
}

void Console::write_output(std::string_view bytes) {
  output_.reset(screen_.attr());
  output_.feed(bytes);
}

void Console::execute(std::string_view command_text) { run_on_pty(*this, command_text); }

void Console::hand_back() {
  if (handed_back_) return;
  handed_back_ = true;
  flush();
  terminal_.write_all(view_.restore(screen_, keys_.cursor_shape()), true);
  terminal_.restore_modes();
}

}  // namespace krv
