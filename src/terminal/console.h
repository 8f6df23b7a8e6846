// The Console: the text screen, its view on the terminal and the keyboard.
// Everything that paints, paints into the TextScreen; flush() sends the view
// the cells that changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/ansi_decoder.h"
#include "machine/machine.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal.h"
#include "terminal/terminal_view.h"
#include "screen/text_screen.h"

namespace krv {

struct ConsoleOptions {
  TerminalOptions terminal;
  // A BBS client whatever TERM and the locale say: this encoding both ways,
  // bright colours as bold, 0x08 Backspace and 0x7F Del.
  std::optional<Encoding> bbs_encoding;
  // The terminal's character set as the user chose it (--utf8, --cp437),
  // whatever the locale says; TERM still decides the rest. Not set: the
  // locale and TERM decide.
  std::optional<Encoding> encoding;
};

// Told of every key read and of every wake-up, and asked when to wake up
// without a key: a door's time limits.
class InputWatch {
 public:
  virtual ~InputWatch() = default;
  // When the Console must wake up though no key comes (monotonic_ms time).
  virtual std::optional<std::int64_t> deadline() const = 0;
  // After each read_key at time `now`: `key` whether one was read.
  virtual void check(std::int64_t now, bool key) = 0;
  // While a command runs no key is read, yet a limit of the run (a caller's
  // time running out) must not wait for the command to end: when to wake up
  // then, and each wake-up.
  virtual std::optional<std::int64_t> command_deadline() const { return std::nullopt; }
  virtual void command_check(std::int64_t now) { (void)now; }
};

// Milliseconds on the steady clock, the Console's and its watch's time.
std::int64_t monotonic_ms();
// The poll(2) timeout that wakes at `due` (monotonic_ms): 0 when it is past.
int ms_until(std::int64_t due);

// DECRQSS for DECSCUSR: asks the terminal for its cursor shape.
inline constexpr std::string_view kCursorShapeQuery = "\x1bP$q q\x1b\\";

class Console : public Machine {
 public:
  // Opens the terminal (TerminalError when there is none or it is too small).
  explicit Console(ConsoleOptions o = {});
  ~Console() override;

  TextScreen& screen() override { return screen_; }

  // Shows on the terminal what the screen holds now.
  void flush() override;
  // Shows only the cursor as the screen has it (where, whether, its shape);
  // cell changes wait for the next flush.
  void flush_cursor();

  KeyString read_key() override;
  void wait_for_input() override;
  void bell() override;

  // Drops every key typed ahead and not yet read (a break).
  void discard_typeahead();
  // The DOS console driver that programs' output and the stop report go
  // through: at the cursor, CR and LF as controls, ANSI sequences, the whole
  // screen scrolling at row 25. One instance, like the resident driver, so a
  // saved cursor position outlives a command.
  AnsiDecoder& dos_output() { return output_; }
  // Writes bytes through it in the Console's colours; those colours stay.
  void write_output(std::string_view bytes) override;

  // Hands the terminal back as it was found: colours reset, the cursor shown
  // with its start shape below what the screen shows, the modes restored.
  // Whenever the terminal can still be written to (a SIGHUP may leave it
  // attached), never waiting on it longer than the ending grace.
  void hand_back();

  // Waits on the terminal, the signal pipe and, when given, one more descriptor
  // (a command's pty: its output, and its room for input when `extra_write`),
  // after a flush unless `paint` is false. Returns true when `extra` is ready.
  bool wait(int extra_fd, int timeout_ms, bool paint = true, bool extra_write = false);

  // While a command runs its keys are its own to read: the bytes typed since
  // the last call, as the terminal sent them (not decoded); empty when none.
  std::string take_typed();
  // The bytes a command did not read go back into the keyboard buffer, behind
  // the keys waiting there and ahead of everything typed later.
  void give_back_typed(std::string_view bytes);

  // The watch asked and told while keys are awaited; nullptr for none.
  void set_watch(InputWatch* watch) { watch_ = watch; }

 protected:
  void execute(std::string_view command_text) override;

 private:
  // Reads whatever the terminal sent into the key decoder, without waiting.
  void pump_input();
  // Everything the terminal has sent and the program not yet read, without
  // waiting; the terminal's end of file or error is its hang-up.
  std::string read_waiting();
  // Acts on a resize or a continue after a stop signal.
  void handle_signals();

  Terminal terminal_;
  TextScreen screen_;
  TerminalView view_;
  KeyDecoder keys_;
  AnsiDecoder output_;
  bool handed_back_ = false;
  // While a command runs: the start of a cursor-shape report, till its rest comes.
  std::string held_report_;
  InputWatch* watch_ = nullptr;
};

}  // namespace krv
