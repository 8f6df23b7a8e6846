#include "screen/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace krv {
namespace {

std::string trimmed(const TextScreen& s, int row) {
  std::string t(s.row_text(row));
  return t.substr(0, t.find_last_not_of(' ') + 1);
}

void fill_rows(TextScreen& s) {
  for (int r = 1; r <= kRows; ++r) s.put(r, 1, Cell{static_cast<std::uint8_t>('A' + r - 1), make_attr(7, 0)});
}

TEST(TextScreen, PrintLineRoomRule) {
  struct Case {
    int row, col;
    std::size_t length;
    int first_row, first_col;  // where the text starts
    int end_row, end_col;      // cursor afterwards
  };
  // clang-format off
  const Case cases[] = {
      {5, 10, 0, 0, 0, 6, 1},      // empty text: only the line end
      {16, 25, 26, 16, 25, 17, 1}, // the Enter prompt fills 25-50
      {3, 60, 30, 4, 1, 5, 1},     // does not fit: starts on the next row
      {3, 51, 30, 3, 51, 4, 1},    // ends exactly in column 80: no empty row
      {7, 1, 80, 7, 1, 8, 1},      // 80 characters at column 1
      {23, 1, 10, 23, 1, 24, 1},   // row 23 does not scroll
  };
  // clang-format on
  for (const auto& c : cases) {
    TextScreen s;
    s.move_cursor(c.row, c.col);
    s.print_line(std::string(c.length, 'x'));
    EXPECT_EQ(s.row(), c.end_row) << c.row << "," << c.col << " len " << c.length;
    EXPECT_EQ(s.col(), c.end_col) << c.row << "," << c.col << " len " << c.length;
    if (c.length > 0) {
      EXPECT_EQ(s.at(c.first_row, c.first_col).ch, 'x');
      if (c.first_row != c.row) {
        EXPECT_EQ(trimmed(s, c.row), "");
      }
    }
  }
}

TEST(TextScreen, PendingWrapRoomIsZero) {
  TextScreen s;
  s.move_cursor(2, 80);
  s.write_char('a');
  EXPECT_EQ(s.col(), kPendingWrap);
  EXPECT_EQ(s.row(), 2);
  s.print_line("b");  // no room: the text goes to the next row
  EXPECT_EQ(s.at(3, 1).ch, 'b');
  EXPECT_EQ(s.row(), 4);
}

TEST(TextScreen, HundredCharactersAtRow24ScrollTwiceAndKeepRow25) {
  TextScreen s;
  fill_rows(s);
  s.move_cursor(24, 1);
  std::string text(80, 'a');
  text += std::string(20, 'b');
  s.print_line(text);
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(trimmed(s, 1), "C");  // old rows 1 and 2 are gone
  EXPECT_EQ(trimmed(s, 22), std::string(80, 'a'));
  EXPECT_EQ(trimmed(s, 23), std::string(20, 'b'));
  EXPECT_EQ(trimmed(s, 24), "");
  EXPECT_EQ(trimmed(s, 25), "Y");  // row 25 never scrolls
}

TEST(TextScreen, LineEndOnRow25GoesToRow24AndScrolls) {
  TextScreen s;
  fill_rows(s);
  s.move_cursor(25, 5);
  s.line_end();
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(trimmed(s, 1), "B");
  EXPECT_EQ(trimmed(s, 23), "X");
  EXPECT_EQ(trimmed(s, 24), "");
  EXPECT_EQ(trimmed(s, 25), "Y");
}

TEST(TextScreen, ScrollBlanksInCurrentColours) {
  TextScreen s;
  s.set_color(15, 1);
  s.move_cursor(24, 1);
  s.line_end();
  EXPECT_EQ(s.at(24, 40), (Cell{' ', make_attr(15, 1)}));
}

TEST(TextScreen, ClearScreenUsesCurrentColours) {
  TextScreen s;
  s.move_cursor(9, 9);
  s.set_color(15, 0);
  s.clear_screen();
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) ASSERT_EQ(s.at(r, c), (Cell{' ', make_attr(15, 0)}));
}

TEST(TextScreen, SetColorKeepsBackgroundAndAttributes) {
  TextScreen s;
  s.set_color(15, 0);
  s.set_color(7);
  EXPECT_EQ(s.attr(), make_attr(7, 0));
  s.set_color(17, 12);  // blinking blue on light red: background shows as red
  EXPECT_EQ(s.attr(), 0x80 | 0x40 | 0x01);
}

}  // namespace
}  // namespace krv
