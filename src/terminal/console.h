// The Console: the Machine on the real terminal. Its display (the text
// screen, its view on the terminal), its keyboard, and the DOS console driver
// that programs' output and the stop report go through. Everything that
// paints, paints into the TextScreen; flush() sends the view the cells that
// changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/ansi_decoder.h"
#include "dos/command_pty.h"
#include "machine/machine.h"
#include "terminal/display.h"
#include "terminal/keyboard.h"
#include "terminal/terminal.h"

namespace krv {

struct ConsoleOptions {
  TerminalOptions terminal;
  // A BBS client whatever TERM and the locale say: this encoding both ways,
  // bright colours as bold, 0x7F and 0x08 Backspace (0x7F Del once a 0x08 came).
  std::optional<Encoding> bbs_encoding;
  // How long a lone ESC waits for the rest of a key (krvapp.conf's
  // escape_wait); unset: KeyDecoder::network_gap_ms for a terminal reached
  // over a network (a BBS caller, an ssh login), else quiet_gap_ms.
  std::optional<std::int64_t> lone_esc_ms;
  // The terminal's character set as the user chose it (--utf8, --cp437),
  // whatever the locale says; TERM still decides the rest. Not set: the
  // locale and TERM decide.
  std::optional<Encoding> encoding;
};

// DECRQSS for DECSCUSR: asks the terminal for its cursor shape.
inline constexpr std::string_view kCursorShapeQuery = "\x1bP$q q\x1b\\";

class Console : public Machine {
 public:
  // Opens the terminal (TerminalError when there is none or it is too small).
  explicit Console(ConsoleOptions o = {});
  ~Console() override;

  TextScreen& screen() override { return display_.screen(); }

  // Shows on the terminal what the screen holds now.
  void flush() override { display_.flush(); }

  KeyString read_key() override;
  // Waits for a key, a signal or the keyboard's deadline, after a flush.
  void wait_for_input() override { wait_for_input(std::nullopt); }
  // The same, waking at `until` (monotonic_ms) at the latest when given.
  void wait_for_input(std::optional<std::int64_t> until);
  void bell() override { display_.bell(); }

  // Drops every key typed ahead and not yet read (a break).
  void discard_typeahead() { keys_.discard(); }
  // Writes bytes through the DOS console driver in the Console's colours;
  // those colours stay.
  void write_output(std::string_view bytes) override;

  // Hands the terminal back as it was found: colours reset, the cursor shown
  // with its start shape below what the screen shows, the modes restored.
  // Whenever the terminal can still be written to (a SIGHUP may leave it
  // attached), never waiting on it longer than the ending grace.
  void hand_back() { display_.hand_back(keys_.cursor_shape()); }

  // The watch asked and told at each look at the keyboard; nullptr for none.
  void set_watch(InputWatch* watch) { keys_.set_watch(watch); }

 protected:
  void execute(std::string_view command_text) override;

 private:
  Display display_;
  Keyboard keys_;
  // The DOS console driver: at the cursor, CR and LF as controls, ANSI
  // sequences, the whole screen scrolling at row 25. One instance, like the
  // resident driver, so a saved cursor position outlives a command.
  AnsiDecoder output_;
  // The commands' pty, kept from one command to the next.
  CommandPty commands_pty_;
};

}  // namespace krv
