// A door caller's limits: the idle time (a warning on row 25 before it ends
// the session) and the time left on the board. Watches the Console's keys and
// wake-ups; a limit reached ends the run as a hang-up does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "terminal/console.h"

namespace krv {

// The idle limit is taken as at most a day, so no later sum with it overflows.
inline constexpr double kMaxIdleMinutes = 24 * 60;
// The warning shows for the last fifth of the idle time.
inline constexpr std::int64_t kIdleWarningShare = 5;

class DoorLimits : public InputWatch {
 public:
  enum class Limit { none, idle, time };

  // Watches `console` from now on: `idle_minutes` without a key, or
  // `seconds_left` in all. The console must not outlive it.
  DoorLimits(Console& console, double idle_minutes, std::int64_t seconds_left);
  DoorLimits(const DoorLimits&) = delete;
  DoorLimits& operator=(const DoorLimits&) = delete;

  Limit reached() const { return limit_; }

  // Asked and told while a display program runs too: a key typed to it is
  // a key.
  std::optional<std::int64_t> deadline() const override;
  void check(std::int64_t now, Typed typed) override;

  // The run ends with the warning up (a break, a limit, a signal): it goes
  // first, before anything scrolls it or paints where it stood. A break is
  // the caller's key, and the idle time counts from it.
  enum class EndedBy { break_key, other };
  void run_ended(EndedBy how);
  // A limit's last word on row 25, where the idle warning stood.
  void say_goodbye();

 private:
  void end_by(Limit why);
  void paint_row25(std::string_view text);
  void show_warning(std::int64_t left_ms);
  void take_warning_back();
  std::int64_t warn_after() const { return idle_ms_ - idle_ms_ / kIdleWarningShare; }

  Console& console_;
  const std::int64_t idle_ms_;
  std::int64_t last_key_;
  const std::int64_t end_at_;
  bool warned_ = false;
  std::array<Cell, kCols> saved_{};
  Limit limit_ = Limit::none;
};

}  // namespace krv
