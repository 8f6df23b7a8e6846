// The keyboard: what the terminal sends, read as it comes, with the
// terminal's answers to the program's queries taken out (ReportFilter). The
// rest is handed out as PC keys (KeyDecoder), or, while a command runs, as
// the bytes the terminal sent, for the command's own input; what the command
// did not read comes back ahead of the keys typed later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/keys.h"
#include "terminal/display.h"
#include "terminal/key_decoder.h"
#include "terminal/report_filter.h"

namespace krv {

// Told of every look at the keyboard, and asked when to look again though
// nothing comes: a door's time limits. Asked and told alike whether the
// program reads keys or a command runs and reads them.
class InputWatch {
 public:
  virtual ~InputWatch() = default;
  // When the keyboard must be looked at though no key comes (monotonic_ms).
  virtual std::optional<std::int64_t> deadline() const = 0;
  // What one look at the keyboard found.
  enum class Typed { nothing, something };
  // After each look at time `now`.
  virtual void check(std::int64_t now, Typed typed) = 0;
};

class Keyboard {
 public:
  // Reads the terminal of `display`, and rings its bell for keys that are
  // dropped.
  Keyboard(Display& display, KeyDecoder::Options options);

  // The oldest key typed; the empty KeyString when none is waiting.
  KeyString read_key();
  // When to look again though nothing is typed: an undecided ESC or
  // sequence, a held answer, the watch; nullopt when nothing waits on time.
  std::optional<std::int64_t> deadline() const;
  // Drops every key typed ahead and not yet read (a break).
  void discard();

  // While a command runs: the bytes typed since the last call, as the
  // terminal sent them (not decoded); empty when none.
  std::string take_raw();
  // Bytes of take_raw the command did not read: they come back into the
  // keyboard buffer, behind the keys waiting there and ahead of everything
  // typed later.
  void give_back(std::string_view bytes);

  // The cursor shape (DECSCUSR 0-6) the terminal reported, once it has.
  std::optional<int> cursor_shape() const { return replies_.cursor_shape(); }

  // The watch asked and told at each look; nullptr for none.
  void set_watch(InputWatch* watch) { watch_ = watch; }

 private:
  // Reads what the terminal has sent, without waiting, passing each piece
  // through the filter to `sink`; true when the input was seen empty after.
  template <class Sink>
  bool read_waiting(std::int64_t now, Sink&& sink);
  // Everything waiting into the key decoder, then the time.
  void pump();
  void tell_watch(std::int64_t now, InputWatch::Typed typed);
  // Keys that found the keyboard buffer full are dropped with a bell.
  void ring_for_dropped();

  Display& display_;
  ReportFilter replies_;
  KeyDecoder keys_;
  InputWatch* watch_ = nullptr;
};

}  // namespace krv
