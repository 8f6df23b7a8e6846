// The text screen: 80 x 25 cells of a CP437 code and a colour attribute, the
// Console's cursor and current colours. Like video memory it is the one truth
// about what the screen shows; the terminal is only a view of it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace krv {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr int kTextRows = 24;  // rows 1-24 scroll; row 25 never does
inline constexpr int kPendingWrap = kCols + 1;

// A VGA attribute byte: foreground in bits 0-3, background in bits 4-6, blink
// in bit 7. Foregrounds 16-31 blink; backgrounds 8-15 show as 0-7.
constexpr std::uint8_t make_attr(int fg, int bg) {
  return static_cast<std::uint8_t>((fg & 15) | ((bg & 7) << 4) | (fg >= 16 ? 0x80 : 0));
}
constexpr int attr_fg(std::uint8_t a) { return a & 15; }
constexpr int attr_bg(std::uint8_t a) { return (a >> 4) & 7; }
constexpr bool attr_blink(std::uint8_t a) { return (a & 0x80) != 0; }

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = make_attr(7, 0);
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What the visible cursor looks like; hidden except while a field waits for a
// key or a command runs.
enum class CursorShape { hidden, underline, block };

class TextScreen {
 public:
  TextScreen();

  // Cells, 1-based.
  const Cell& at(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
  void put(int row, int col, Cell c) { cells_[(row - 1) * kCols + (col - 1)] = c; }
  // Row `row` as its CP437 codes (for tests and diagnostics).
  std::string_view row_text(int row) const;

  // Cursor: row 1-25, column 1-81 (81: a character was just written in column 80).
  int row() const { return row_; }
  int col() const { return col_; }
  void set_cursor(int row, int col);

  int fg() const { return fg_; }
  int bg() const { return bg_; }
  std::uint8_t attr() const { return make_attr(fg_, bg_); }

  CursorShape cursor_shape() const { return shape_; }
  void set_cursor_shape(CursorShape s) { shape_ = s; }

  // The Console's operations, for arguments in range (the program's
  // statements check them first: see Machine).
  void clear_screen();
  void move_cursor(int row, int col);
  void set_color(int fg);
  void set_color(int fg, int bg);
  void print_line(std::string_view text);
  // Column 1 of the next row; leaving row 24 scrolls rows 1-24, row 25 goes to 24.
  void line_end();
  // Writes one character in the current colours at the cursor, going to the
  // next row first when the row is full (pending wrap).
  void write_char(std::uint8_t ch);

  // Moves rows top+1..bottom up to top..bottom-1 and blanks row `bottom` with `attr`.
  void scroll_up(int top, int bottom, std::uint8_t attr);
  // Blanks columns from..to of `row` with `attr`.
  void fill(int row, int from, int to, std::uint8_t attr);

 private:
  std::array<Cell, kRows * kCols> cells_;
  mutable std::array<char, kCols> row_buf_{};
  int row_ = 1;
  int col_ = 1;
  int fg_ = 7;
  int bg_ = 0;
  CursorShape shape_ = CursorShape::hidden;
};

}  // namespace krv
