#include "door/limits.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "run/run.h"
#include "run/stop.h"

namespace krv {
namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr double kMsPerMinute = 60000.0;
// Row 25's words: bright white on blue, as the board's own status line.
constexpr std::uint8_t kRow25Attr = make_attr(15, 4);

}  // namespace

DoorLimits::DoorLimits(Console& console, double idle_minutes, std::int64_t seconds_left)
    : console_(console),
      idle_ms_(std::max<std::int64_t>(1, std::llround(std::min(idle_minutes, kMaxIdleMinutes) * kMsPerMinute))),
      last_key_(monotonic_ms()),
      end_at_(last_key_ + seconds_left * kMsPerSecond) {
  console_.set_watch(this);
}

std::optional<std::int64_t> DoorLimits::deadline() const {
  // Once a limit is reached, whoever waits must not sleep past the break check.
  if (limit_ != Limit::none) return 0;
  const std::int64_t next = last_key_ + (warned_ ? idle_ms_ : warn_after());
  return std::min(next, end_at_);
}

void DoorLimits::check(std::int64_t now, Typed typed) {
  if (limit_ != Limit::none) return;
  if (typed == Typed::something) {
    last_key_ = now;
    if (warned_) take_warning_back();
  }
  if (now >= end_at_) {
    end_by(Limit::time);
  } else if (now - last_key_ >= idle_ms_) {
    end_by(Limit::idle);
  } else if (!warned_ && now - last_key_ >= warn_after()) {
    show_warning(idle_ms_ - (now - last_key_));
  }
}

void DoorLimits::run_ended(EndedBy how) {
  if (warned_) take_warning_back();
  if (how == EndedBy::break_key) last_key_ = monotonic_ms();
}

void DoorLimits::say_goodbye() {
  paint_row25(limit_ == Limit::idle ? "No key for too long: the door closes." : "Your time is up: the door closes.");
  console_.flush();
}

void DoorLimits::end_by(Limit why) {
  limit_ = why;
  // Ends the run as a hang-up does: at the next break check, with no prompt.
  the_run().request_end(EndReason::terminate);
  // A display program running now is ended as the board's SIGTERM ends it.
  const pid_t command = the_run().signals().command_pgid;
  if (command > 0) ::kill(-command, SIGTERM);
}

void DoorLimits::paint_row25(std::string_view text) {
  TextScreen& s = console_.screen();
  for (int col = 1; col <= kCols; ++col) {
    const std::size_t i = static_cast<std::size_t>(col - 1);
    s.put(kRows, col, Cell{static_cast<std::uint8_t>(i < text.size() ? text[i] : ' '), kRow25Attr});
  }
}

void DoorLimits::show_warning(std::int64_t left_ms) {
  for (int col = 1; col <= kCols; ++col) saved_[static_cast<std::size_t>(col - 1)] = console_.screen().at(kRows, col);
  const std::int64_t seconds = (left_ms + kMsPerSecond - 1) / kMsPerSecond;
  paint_row25(" No key for a while: the door closes in " + std::to_string(seconds) +
              " seconds unless a key is pressed.");
  warned_ = true;
  console_.flush();
}

void DoorLimits::take_warning_back() {
  for (int col = 1; col <= kCols; ++col) console_.screen().put(kRows, col, saved_[static_cast<std::size_t>(col - 1)]);
  warned_ = false;
  console_.flush();
}

}  // namespace krv
