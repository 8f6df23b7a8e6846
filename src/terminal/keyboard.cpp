#include "terminal/keyboard.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "run/run.h"

namespace krv {
namespace {

// At most this much is read at one look, so that a flood of input (a huge
// paste) never holds the program in one read loop nor in memory.
constexpr std::size_t kLookBytes = 64 * 1024;

std::optional<std::int64_t> earliest(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

Keyboard::Keyboard(Display& display, KeyDecoder::Options options)
    : display_(display), replies_(options.lone_esc_ms), keys_(options) {}

template <class Sink>
bool Keyboard::read_waiting(std::int64_t now, Sink&& sink) {
  const int fd = display_.terminal().fd();
  char buf[4096];
  for (std::size_t got = 0; got < kLookBytes;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      sink(replies_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The terminal's end of file or error is its hang-up.
    if (n == 0 || (n < 0 && errno != EAGAIN)) terminal_gone();
    return n < 0 && errno == EAGAIN;
  }
  return false;
}

void Keyboard::pump() {
  // Everything waiting is read before any decision by time: bytes that waited
  // while the program was busy belong to the sequence before them.
  const std::int64_t now = monotonic_ms();
  const bool quiet = read_waiting(now, [&](const std::string& bytes) { keys_.feed(bytes, now); });
  if (quiet) {
    // The input was just seen empty: the time since the last byte was quiet.
    const ReportFilter::Released late = replies_.advance(now);
    keys_.feed(late.bytes, late.at);
    keys_.advance(now);
  }
  ring_for_dropped();
}

void Keyboard::ring_for_dropped() {
  if (keys_.take_overflow()) display_.bell();
}

KeyString Keyboard::read_key() {
  if (!keys_.has_key()) pump();
  KeyString k = keys_.pop_key();
  tell_watch(monotonic_ms(), k.empty() ? InputWatch::Typed::nothing : InputWatch::Typed::something);
  return k;
}

std::optional<std::int64_t> Keyboard::deadline() const {
  return earliest(earliest(keys_.deadline(), replies_.deadline()), watch_ ? watch_->deadline() : std::nullopt);
}

void Keyboard::discard() {
  display_.terminal().flush_input();
  keys_.clear();
}

std::string Keyboard::take_raw() {
  std::string typed;
  const std::int64_t now = monotonic_ms();
  if (!the_run().hung_up() && read_waiting(now, [&](const std::string& bytes) { typed += bytes; })) {
    typed += replies_.advance(now).bytes;
    // What was undecided before the command began is decided in its time.
    keys_.advance(now);
  }
  tell_watch(now, typed.empty() ? InputWatch::Typed::nothing : InputWatch::Typed::something);
  return typed;
}

void Keyboard::give_back(std::string_view bytes) {
  keys_.feed(bytes, monotonic_ms());
  ring_for_dropped();
}

void Keyboard::tell_watch(std::int64_t now, InputWatch::Typed typed) {
  if (watch_) watch_->check(now, typed);
}

}  // namespace krv
