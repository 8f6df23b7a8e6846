// Applies what a display program writes on its pseudo-terminal to the
// TextScreen the way the DOS console with ANSI.SYS did: bytes are CP437
// glyphs, the cursor wraps after column 80 at once, and leaving row 25
// scrolls the whole screen. That is what BBS art is drawn for, so any `.ans`
// paints as its artist saw it, whatever terminal the user has.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/text_screen.h"

namespace krv {

class AnsiDecoder {
 public:
  explicit AnsiDecoder(TextScreen& screen);

  // Start of a command: ground state, line wrap on, attribute = `attr` (the
  // Console's current colours). A cursor left in the pending-wrap column 81
  // first goes to column 1 of the next row, scrolling the whole screen at row 25.
  void reset(std::uint8_t attr);
  // Applies bytes to the screen; a sequence may be split across calls.
  void feed(std::string_view bytes);
  // Bytes to write back to the program (answers to ESC[6n), emptied by the call.
  std::string take_replies();
  // True once after a BEL was seen.
  bool take_bell();
  // Current attribute as a VGA attribute byte (see make_attr).
  std::uint8_t attr() const;

  // A sequence with more parameters, or a parameter above this value, is
  // broken and dropped; the caps keep the numbers far from overflow.
  static constexpr int kMaxParams = 16;
  static constexpr int kMaxParamValue = 65535;

  enum class State : std::uint8_t { ground, escape, csi_entry, csi_param, csi_ignore };
  State state() const { return state_; }

 private:
  enum class Action : std::uint8_t {
    none,
    print,      // a glyph at the cursor
    execute,    // a control code in ground state
    csi_start,  // ESC [ seen: forget the last sequence's parameters
    marker,     // the private marker '?' or '=' (or '<', '>')
    digit,
    separator,  // ';'
    dispatch,   // final byte of a control sequence
  };

  void step(std::uint8_t byte);
  void print(std::uint8_t ch);
  void execute(std::uint8_t ch);
  void dispatch(std::uint8_t final_byte);
  void select_graphic_rendition();
  void set_mode(bool on);
  void erase_display(int how);
  void erase_line(int how);

  int param(int i, int fallback) const;  // missing and empty parameters give `fallback`
  void line_feed();
  void settle_pending_wrap();

  TextScreen& screen_;
  State state_ = State::ground;

  std::array<int, kMaxParams> params_{};
  int param_count_ = 0;
  std::uint8_t marker_ = 0;
  bool broken_ = false;

  // The pen, kept as its parts so that 22, 25, 27 and 28 can undo one of them.
  int fg_ = 7;  // colour 0-7
  int bg_ = 0;  // colour 0-7
  bool bold_ = false;
  bool bright_ = false;  // set by 90-97, a colour rather than an intensity
  bool blink_ = false;
  bool reverse_ = false;
  bool conceal_ = false;

  bool wrap_ = true;
  int saved_row_ = 1;
  int saved_col_ = 1;
  std::string replies_;
  bool bell_ = false;
};

}  // namespace krv
