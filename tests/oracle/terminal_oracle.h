// The oracle every test of what reaches a terminal reads the screen through:
// libvterm, a terminal emulator that is none of ours, as the user's terminal,
// read back as a PC holds its text screen (a CP437 code, DOS colour numbers,
// blink) with the cursor. It shares nothing with the program's own code, not
// even its CP437 table, so a test sees the screen a user would see and not
// the program's idea of it.
//
// Rows and columns are 1-based, as on the program's screen.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace krv::oracle {

// The glyph CP437 code `code` shows on a PC (0 and 255 blank, 1-31 and 127
// the PC's symbols), and the code whose glyph `glyph` is (-1: none).
char32_t cp437_glyph(std::uint8_t code);
int cp437_code(char32_t glyph);
void append_utf8(std::string& out, char32_t u);

// One cell as a PC would hold it: CP437 code, DOS colour numbers.
struct ScreenCell {
  std::uint8_t ch = ' ';  // '?' when the glyph has no CP437 code
  int fg = 7;             // 0-15 (bold or 90-97 give 8-15); -1 for a colour the VGA palette lacks
  int bg = 0;             // 0-7 as the program paints it (100-107 would give 8-15); -1 likewise
  bool blink = false;
  char32_t glyph = U' ';  // what the emulator shows there (U+FFFD for a glyph CP437 lacks)
  // The glyph is left out: ScreenCell{'A', 7, 0, false} is what a test expects.
  friend bool operator==(const ScreenCell& a, const ScreenCell& b) {
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
  }
};

struct CursorState {
  int row = 1, col = 1;  // 1-based
  bool visible = true;
  int shape = 1;  // 1 block, 2 underline, 3 bar (libvterm's VTERM_PROP_CURSORSHAPE)
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

// "'A' (0x41) 15 on 1 blinking", "row 10 column 20 visible shape 2": readable test failures.
std::ostream& operator<<(std::ostream& out, const ScreenCell& c);
std::ostream& operator<<(std::ostream& out, const CursorState& c);

// What the terminal takes the program's bytes as.
enum class Wire {
  utf8,   // UTF-8 text
  cp437,  // raw CP437 bytes, as a BBS caller's terminal takes them
};

class Terminal {
 public:
  Terminal(int rows, int cols, Wire wire);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void write(std::string_view bytes);
  void resize(int rows, int cols);
  int rows() const;
  int cols() const;
  ScreenCell cell(int row, int col) const;
  const CursorState& cursor() const { return cursor_; }
  // What the terminal has answered to the program's queries since the last take.
  std::string take_reply();

 private:
  struct Hooks;  // libvterm's callbacks

  Wire wire_;
  VTerm* vt_;
  VTermScreen* vs_;
  CursorState cursor_;
  std::string reply_;
};

}  // namespace krv::oracle
