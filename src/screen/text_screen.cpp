/*
 * Keeps the cells row by row in one array and writes them at a cursor. print_line feeds
 * write_char, and both use line_end to change rows and scroll. A full row leaves the column at 81
 * until more output wraps it.
 */
#include "screen/text_screen.h"

#include <algorithm>
#include <cassert>

namespace krv {

TextScreen::TextScreen() { cells_.fill(Cell{}); }

// The view points into row_buf_, so the next call on the same screen overwrites its text.
std::string_view TextScreen::row_text(int row) const {
  for (int c = 1; c <= kCols; ++c) row_buf_[c - 1] = static_cast<char>(at(row, c).ch);
  return {row_buf_.data(), row_buf_.size()};
}

void TextScreen::set_cursor(int row, int col) {
  assert(row >= 1 && row <= kRows && col >= 1 && col <= kPendingWrap);
  row_ = row;
  col_ = col;
}

void TextScreen::clear_screen() {
  cells_.fill(Cell{' ', attr()});
  row_ = 1;
  col_ = 1;
}

void TextScreen::move_cursor(int row, int col) {
  assert(row >= 1 && row <= kRows && col >= 1 && col <= kCols);
  row_ = row;
  col_ = col;
}

void TextScreen::set_color(int fg) {
  assert(fg >= 0 && fg <= 31);
  fg_ = fg;
}

void TextScreen::set_color(int fg, int bg) {
  assert(fg >= 0 && fg <= 31 && bg >= 0 && bg <= 15);
  fg_ = fg;
  bg_ = bg;
}

void TextScreen::line_end() {
  col_ = 1;
  // From row 25 the cursor lands on row 24 after the scroll, and row 25 keeps its cells.
  if (row_ == kRows) row_ = kTextRows;
  if (row_ == kTextRows) {
    scroll_up(1, kTextRows, attr());
  } else {
    ++row_;
  }
}

void TextScreen::write_char(std::uint8_t ch) {
  if (col_ == kPendingWrap) line_end();
  put(row_, col_, Cell{ch, attr()});
  ++col_;
}

void TextScreen::print_line(std::string_view text) {
  // A text that does not fit the rest of its row starts on the next row
  // instead of being split; the test is made once, for the whole text.
  const auto room = static_cast<std::size_t>(kPendingWrap - col_);
  // At column 71 the room is 10, so 11 characters start a new row; at column 1 that would only
  // leave a blank row.
  if (text.size() > room && col_ != 1) line_end();
  for (unsigned char ch : text) write_char(ch);
  line_end();
}

void TextScreen::scroll_up(int top, int bottom, std::uint8_t attr) {
  assert(top >= 1 && top <= bottom && bottom <= kRows);
  auto first = cells_.begin() + (top - 1) * kCols;
  auto last = cells_.begin() + bottom * kCols;
  // Copying forwards suits this overlap, as the destination comes first; when top equals bottom
  // nothing is copied.
  std::copy(first + kCols, last, first);
  std::fill(last - kCols, last, Cell{' ', attr});
}

void TextScreen::fill(int row, int from, int to, std::uint8_t attr) {
  for (int c = std::max(from, 1); c <= std::min(to, kCols); ++c) put(row, c, Cell{' ', attr});
}

}  // namespace krv
