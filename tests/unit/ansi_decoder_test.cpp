/*
 * Byte strings are fed to an AnsiDecoder and the TextScreen it draws on is checked, along with the
 * cursor, the pen, the replies, the bell and the parser's state. Two tables drive most of it: one
 * gives the expected result outright, the other names a simpler input that must end the same way.
 * Both send their inputs through splits_of and run, so that each one is tried under several
 * cuttings, on a new screen and decoder each time. The last three tests keep one decoder over
 * several calls, to see what reset clears and what the take functions leave behind. Rows and
 * columns count from 1.
 */
#include "dos/ansi_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krv {
namespace {

using namespace std::string_literals;

// Foreground 7 on background 0, which is also where SGR 0 puts the pen. A case that starts in
// another attribute and expects kGrey shows that the sequence itself did the change.
constexpr std::uint8_t kGrey = make_attr(7, 0);

// Every input is fed whole, cut in two at each byte boundary, and one byte at
// a time: a pty read may end anywhere, in the middle of a sequence too.
std::vector<std::vector<std::string>> splits_of(const std::string& in) {
  std::vector<std::vector<std::string>> all{{in}};
  // An input of n bytes gives n + 1 feedings: the whole, n - 1 cuts and the single bytes. For the
  // four bytes of "\x1b[7H" that makes five, with cuts after bytes 1, 2 and 3. Starting at 1 and
  // stopping before the size keeps both halves non-empty.
  for (std::size_t k = 1; k < in.size(); ++k) all.push_back({in.substr(0, k), in.substr(k)});
  std::vector<std::string> bytes;
  // The count-and-character constructor makes a one-byte string even of a NUL, which a conversion
  // from a C string would lose.
  for (char b : in) bytes.emplace_back(1, b);
  all.push_back(bytes);
  return all;
}

// Holds what is left after the last piece, except for replies and bell, which are gathered over
// the pieces. It owns its screen, so no run sees the cells or the cursor of another.
struct Outcome {
  TextScreen screen;
  std::string replies;
  bool bell = false;
  std::uint8_t attr = 0;
  AnsiDecoder::State state = AnsiDecoder::State::ground;
};

Outcome run(const std::vector<std::string>& pieces, std::uint8_t start_attr) {
  Outcome out;
  // The decoder draws straight into out.screen, so the screen has to exist first and the result
  // needs no copying back.
  AnsiDecoder decoder(out.screen);
  decoder.reset(start_attr);
  for (const auto& piece : pieces) {
    decoder.feed(piece);
    // Replies are joined in the order they come, which makes the result comparable whether a query
    // arrived in one piece or in several.
    out.replies += decoder.take_replies();
    // Taking the bell clears it, so it is collected after each piece and kept once seen. With the
    // call on the left of the ||, a bell that has already rung does not skip it.
    out.bell = decoder.take_bell() || out.bell;
  }
  out.attr = decoder.attr();
  out.state = decoder.state();
  return out;
}

std::string describe(const std::vector<std::string>& pieces) {
  if (pieces.size() == 1) return "whole";
  // The number is the length of the first piece. A two-byte input fed byte by byte has the same
  // pieces as its only cut, and so carries this label as well.
  if (pieces.size() == 2) return "cut after byte " + std::to_string(pieces[0].size());
  return "byte by byte";
}

// The check moves along the column only, so the text has to end by column 80; what continues on
// the next row needs an entry of its own.
struct Cells {
  int row, col;
  std::string text;  // each character from (row, col) on, all in `attr`
  std::uint8_t attr;
};

// Only the listed cells are looked at, so a case with an empty list tests the cursor and the rest
// of the outcome but not the screen. Replies and bell are checked even where a case leaves them
// out: by default there must be none.
struct Case {
  const char* name;
  std::string in;
  std::vector<Cells> cells;
  int row, col;  // cursor afterwards
  std::string replies = "";
  bool bell = false;
  std::uint8_t start_attr = kGrey;
};

std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// These have to stand above kCases, whose inputs are built from them: within one source file, such
// objects are initialised from top to bottom.
const std::string k80a(80, 'a');
const std::string k80b(80, 'b');
const std::string kBlank80(80, ' ');

// clang-format off
const Case kCases[] = {
    // Text and colours.
    {"plain text", "Hi", {{1, 1, "Hi", kGrey}, {1, 3, " ", kGrey}}, 1, 3},
    {"text in the console's colours", "X", {{1, 1, "X", make_attr(14, 1)}}, 1, 2, "", false,
     make_attr(14, 1)},
    {"no parameters mean 0", "\x1b[mX", {{1, 1, "X", kGrey}}, 1, 2, "", false, make_attr(14, 1)},
    {"ANSI colour order onto DOS colours",
     "\x1b[47;30m0\x1b[31m4\x1b[32m2\x1b[33m6\x1b[34m1\x1b[35m5\x1b[36m3\x1b[37m7",
     {{1, 1, "0", make_attr(0, 7)}, {1, 2, "4", make_attr(4, 7)}, {1, 3, "2", make_attr(2, 7)},
      {1, 4, "6", make_attr(6, 7)}, {1, 5, "1", make_attr(1, 7)}, {1, 6, "5", make_attr(5, 7)},
      {1, 7, "3", make_attr(3, 7)}, {1, 8, "7", make_attr(7, 7)}},
     1, 9},
    {"backgrounds and defaults", "\x1b[34;41ma\x1b[39mb\x1b[49mc",
     {{1, 1, "a", make_attr(1, 4)}, {1, 2, "b", make_attr(7, 4)}, {1, 3, "c", kGrey}}, 1, 4},
    {"combined parameters", "\x1b[0;1;33;44mY", {{1, 1, "Y", make_attr(14, 1)}}, 1, 2},
    {"bold and normal intensity", "\x1b[1;34mB\x1b[22mb\x1b[32mg",
     {{1, 1, "B", make_attr(9, 0)}, {1, 2, "b", make_attr(1, 0)}, {1, 3, "g", make_attr(2, 0)}}, 1, 4},
    {"bold stays over a colour change", "\x1b[1m\x1b[31mr", {{1, 1, "r", make_attr(12, 0)}}, 1, 2},
    {"bright foregrounds are colours, not bold", "\x1b[91mr\x1b[22mr\x1b[31mr\x1b[96mc\x1b[39mw",
     {{1, 1, "rr", make_attr(12, 0)}, {1, 3, "r", make_attr(4, 0)}, {1, 4, "c", make_attr(11, 0)},
      {1, 5, "w", kGrey}},
     1, 6},
    {"blink and blink off", "\x1b[5mK\x1b[25mk", {{1, 1, "K", 0x87}, {1, 2, "k", kGrey}}, 1, 3},
    {"reverse swaps the colours, intensity stays in front", "\x1b[1;33;44;7mR\x1b[27mr",
     {{1, 1, "R", make_attr(9, 6)}, {1, 2, "r", make_attr(14, 1)}}, 1, 3},
    {"conceal shows the foreground as the background", "\x1b[1;32;41;8mC\x1b[28mc",
     {{1, 1, "C", make_attr(4, 4)}, {1, 2, "c", make_attr(10, 4)}}, 1, 3},
    {"unknown numbers are skipped, the rest applies", "\x1b[3;4;38;100;31mx",
     {{1, 1, "x", make_attr(4, 0)}}, 1, 2},
    {"an empty parameter in a list is 0", "\x1b[1;;31mx", {{1, 1, "x", make_attr(4, 0)}}, 1, 2},
    {"the console's bold is undone by 22", "\x1b[22mx", {{1, 1, "x", make_attr(6, 1)}}, 1, 2, "", false,
     make_attr(14, 1)},

    // Wrap after column 80.
    {"80 characters end on the next row", k80a, {{1, 1, k80a, kGrey}, {2, 1, " ", kGrey}}, 2, 1},
    {"the 81st character starts the next row", k80a + "y", {{1, 1, k80a, kGrey}, {2, 1, "y ", kGrey}},
     2, 2},
    {"wrap off: column 80 is overwritten", "\x1b[?7l" + k80a + "yz",
     {{1, 1, std::string(79, 'a') + "z", kGrey}, {2, 1, " ", kGrey}}, 1, 80},
    {"ANSI.SYS spelling, and wrap back on", "\x1b[=7l" + k80a + "y\x1b[=7h!",
     {{1, 1, std::string(79, 'a') + "!", kGrey}, {2, 1, " ", kGrey}}, 2, 1},
    {"DEC spelling back on", "\x1b[?7l\x1b[?7h" + k80a, {{1, 1, k80a, kGrey}}, 2, 1},
    {"wrap on row 25 scrolls the whole screen", "\x1b[1;1HA\x1b[2;1HB\x1b[25;1HZ\x1b[25;80Hq",
     {{1, 1, "B", kGrey}, {24, 1, "Z", kGrey}, {24, 80, "q", kGrey}, {25, 1, kBlank80, kGrey}}, 25, 1},

    // Control codes.
    {"CR goes to column 1", "ab\rc", {{1, 1, "cb", kGrey}}, 1, 2},
    {"LF keeps the column", "ab\ncd", {{1, 1, "ab  ", kGrey}, {2, 1, "  cd", kGrey}}, 2, 5},
    {"BS moves back without erasing, not past column 1", "ab\b\bc\b\b\bd", {{1, 1, "db", kGrey}}, 1, 2},
    {"TAB from column 1", "\tx", {{1, 1, std::string(8, ' ') + "x", kGrey}}, 1, 10},
    {"TAB from inside a stop", "abc\tx", {{1, 9, "x", kGrey}}, 1, 10},
    {"TAB from a stop", "\x1b[1;9H\tx", {{1, 17, "x", kGrey}}, 1, 18},
    {"TAB near the end stops in column 80", "\x1b[1;75H\t", {}, 1, 80},
    {"TAB in column 80 stays", "\x1b[1;80H\t", {}, 1, 80},
    {"BEL rings and writes nothing", "a\ab", {{1, 1, "ab ", kGrey}}, 1, 3, "", true},
    {"other control codes are glyphs", "\x01\0\x0e\x1a\x7f"s, {{1, 1, "\x01\0\x0e\x1a\x7f"s, kGrey}}, 1, 6},

    // Leaving row 25.
    {"LF on row 25 scrolls all 25 rows, the new row in the background",
     "\x1b[1;1HA\x1b[2;1HB\x1b[25;1HZ\x1b[44m\n",
     {{1, 1, "B", kGrey}, {24, 1, "Z", kGrey}, {25, 1, kBlank80, make_attr(7, 1)}}, 25, 2},
    {"text after a scroll", "\x1b[25;1H\r\nx", {{25, 1, "x", kGrey}, {24, 1, " ", kGrey}}, 25, 2},

    // Erasing, in the current attribute.
    {"ED 2 blanks everything and homes", "\x1b[5;5Hxx\x1b[41m\x1b[2J",
     {{1, 1, kBlank80, make_attr(7, 4)}, {5, 1, kBlank80, make_attr(7, 4)},
      {25, 1, kBlank80, make_attr(7, 4)}},
     1, 1},
    {"ED 0 from the cursor to the end", "\x1b[2;1H" + k80a + k80b + "\x1b[2;41H\x1b[44m\x1b[J",
     {{2, 1, std::string(40, 'a'), kGrey}, {2, 41, std::string(40, ' '), make_attr(7, 1)},
      {3, 1, kBlank80, make_attr(7, 1)}, {25, 1, kBlank80, make_attr(7, 1)}, {1, 1, " ", kGrey}},
     2, 41},
    {"ED 1 from the start to the cursor", "\x1b[2;1H" + k80a + k80b + "\x1b[3;40H\x1b[44m\x1b[1J",
     {{1, 1, kBlank80, make_attr(7, 1)}, {2, 1, kBlank80, make_attr(7, 1)},
      {3, 1, std::string(40, ' '), make_attr(7, 1)}, {3, 41, std::string(40, 'b'), kGrey},
      {4, 1, " ", kGrey}},
     3, 40},
    {"EL 0 from the cursor", k80a + "\x1b[1;41H\x1b[42m\x1b[K",
     {{1, 1, std::string(40, 'a'), kGrey}, {1, 41, std::string(40, ' '), make_attr(7, 2)}}, 1, 41},
    {"EL 1 to the cursor", k80a + "\x1b[1;40H\x1b[42m\x1b[1K",
     {{1, 1, std::string(40, ' '), make_attr(7, 2)}, {1, 41, std::string(40, 'a'), kGrey}}, 1, 40},
    {"EL 2 the whole row", k80a + "\x1b[1;40H\x1b[42m\x1b[2K", {{1, 1, kBlank80, make_attr(7, 2)}}, 1, 40},

    // Cursor.
    {"save and restore", "\x1b[5;10H\x1b[s\x1b[20;1Hx\x1b[uy", {{5, 10, "y", kGrey}, {20, 1, "x", kGrey}},
     5, 11},
    {"CUP home", "\x1b[10;10H\x1b[Hx", {{1, 1, "x", kGrey}}, 1, 2},
    {"HVP", "\x1b[10;20f", {}, 10, 20},
    {"CUP 0 is 1", "\x1b[0;0H", {}, 1, 1},
    {"CUP clamped to the screen", "\x1b[99;99H", {}, 25, 80},
    {"CUP row only", "\x1b[7H", {}, 7, 1},
    {"CUP column only", "\x1b[;5H", {}, 1, 5},
    {"CUP with the largest value", "\x1b[65535;65535H", {}, 25, 80},
    {"CUU", "\x1b[10;10H\x1b[3A", {}, 7, 10},
    {"CUD default 1", "\x1b[10;10H\x1b[B", {}, 11, 10},
    {"CUF 0 is 1", "\x1b[10;10H\x1b[0C", {}, 10, 11},
    {"CUB", "\x1b[10;10H\x1b[4D", {}, 10, 6},
    {"CUU stops at row 1", "\x1b[10;10H\x1b[99A", {}, 1, 10},
    {"CUD stops at row 25 without scrolling", "x\x1b[25;1H\x1b[5B", {{1, 1, "x", kGrey}}, 25, 1},
    {"CUF stops at column 80", "\x1b[10;10H\x1b[99C", {}, 10, 80},
    {"CUB stops at column 1", "\x1b[10;10H\x1b[99D", {}, 10, 1},
    {"cursor position report", "\x1b[12;34H\x1b[6n", {}, 12, 34, "\x1b[12;34R"},
    {"other status reports get no answer", "\x1b[5n\x1b[n", {}, 1, 1, ""},
};
// clang-format on

TEST(AnsiDecoder, Cases) {
  for (const auto& c : kCases) {
    for (const auto& pieces : splits_of(c.in)) {
      // An ASSERT that fails leaves the whole test, so the table stops at the first mismatch, and
      // this trace is what tells which case and which cut it was.
      SCOPED_TRACE(std::string(c.name) + ", " + describe(pieces));
      const Outcome out = run(pieces, c.start_attr);
      for (const auto& cells : c.cells) {
        for (std::size_t i = 0; i < cells.text.size(); ++i) {
          const int col = cells.col + static_cast<int>(i);
          const Cell& got = out.screen.at(cells.row, col);
          // Plain char may be signed, so the expected character is made unsigned before the
          // comparison.
          ASSERT_EQ(got.ch, static_cast<std::uint8_t>(cells.text[i])) << "at " << cells.row << "," << col;
          // As an int the attribute is printed as a number on failure, not as a character.
          ASSERT_EQ(int{got.attr}, int{cells.attr}) << "at " << cells.row << "," << col;
        }
      }
      ASSERT_EQ(out.screen.row(), c.row);
      ASSERT_EQ(out.screen.col(), c.col);
      ASSERT_EQ(out.replies, c.replies);
      ASSERT_EQ(out.bell, c.bell);
      // A decoder still inside a sequence would take the next text for parameters, so a complete
      // input has to end in the ground state under each cut.
      ASSERT_EQ(out.state, AnsiDecoder::State::ground);
    }
  }
}

// A sequence ANSI.SYS would not know, or one that went wrong, is dropped
// whole: the screen, cursor and pen end as if only `same_as` had been sent,
// and the text after it prints where and how it should.
TEST(AnsiDecoder, BrokenAndUnknownSequencesLeaveNoTrace) {
  // With same_as empty, the bytes must vanish entirely. Otherwise it holds what survives: in
  // "\x1b[1\n44m" the line feed ends the sequence and is lost with it, and "44m" prints as text.
  // The limit on numbers shows here too: 65536 drops the sequence, while the table above has 65535
  // accepted and clamped.
  struct Dropped {
    std::string bytes;
    std::string same_as = "";
  };
  // clang-format off
  const Dropped cases[] = {
      {"\x1b[12;x"},                           // unknown final byte
      {"\x1b[5Z"},
      {"\x1b[["},
      {"\x1b[99999999999m"},                   // parameter too large
      {"\x1b[65536C"},
      {"\x1b[" + repeated("1;", 100) + "44m"},
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;44m"},  // one parameter too many
      {"\x1bZ"},                               // ESC and anything but '['
      {"\x1b" "7"},
      {"\x1b\n"},
      {"\x1b[?25l"},                           // private modes other than wrap
      {"\x1b[>7l"},
      {"\x1b[7l"},
      {"\x1b[2 q"},                            // an intermediate byte
      {"\x1b[1:2m"},                           // sub-parameters
      {"\x1b[1?m"},                            // a marker after the parameters
      {"\x1b[3J"},                            // erase with an unknown parameter
      {"\x1b[5K"},
      {"\x1b[1\x01", ""},                      // a control byte inside: gone with the sequence
      {"\x1b[1\n44m", "44m"},
      {"\x1b[44\xb0m", "m"},                   // as is a byte above 0x7F
      {"\x1b[44\x1b[32m", "\x1b[32m"},         // ESC inside starts afresh
      {"\x1b\x1b[32m", "\x1b[32m"},
  };
  // clang-format on
  const std::string before = "\x1b[31m\x1b[3;10HA";
  for (const auto& c : cases) {
    // The prefix turns the pen red and leaves the cursor in row 3, column 11, so a sequence that
    // wrongly homes, erases or recolours shows. For "\x1b[5Z" the "ok" must land in columns 11 and
    // 12, in red; for "\x1b[44\xb0m" the surviving "m" comes first and moves it to 12 and 13.
    const Outcome want = run({before + c.same_as + "ok"}, kGrey);
    for (const auto& pieces : splits_of(before + c.bytes + "ok")) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + ", " + describe(pieces));
      const Outcome got = run(pieces, kGrey);
      // The full screen is compared, since a wrongly obeyed sequence could blank or scroll cells
      // far from the cursor.
      for (int r = 1; r <= kRows; ++r) {
        for (int col = 1; col <= kCols; ++col) {
          ASSERT_EQ(got.screen.at(r, col), want.screen.at(r, col)) << "at " << r << "," << col;
        }
      }
      ASSERT_EQ(got.screen.row(), want.screen.row());
      ASSERT_EQ(got.screen.col(), want.screen.col());
      ASSERT_EQ(int{got.attr}, int{want.attr});
      ASSERT_EQ(got.replies, "");
      ASSERT_EQ(got.state, AnsiDecoder::State::ground);
    }
  }
}

// The Console leaves its cursor in column 81 after a text that filled the row.
TEST(AnsiDecoder, ResetSettlesThePendingWrap) {
  TextScreen screen;
  AnsiDecoder decoder(screen);
  // The column is set on the screen directly because the decoder does not stop there itself: after
  // 80 characters it is already in column 1 of the next row.
  screen.set_cursor(3, kPendingWrap);
  decoder.reset(kGrey);
  EXPECT_EQ(screen.row(), 4);
  EXPECT_EQ(screen.col(), 1);

  // The letters mark rows 1 and 2. Settling the wrap on the last row scrolls by one, so A is gone
  // and B stands in row 1.
  screen.put(1, 1, Cell{'A', kGrey});
  screen.put(2, 1, Cell{'B', kGrey});
  screen.set_cursor(kRows, kPendingWrap);
  decoder.reset(make_attr(15, 1));
  EXPECT_EQ(screen.at(1, 1).ch, 'B');
  EXPECT_EQ(screen.row_text(kRows), kBlank80);
  // The new row has the attribute given to this reset, not the grey of the one before, so the pen
  // must be set before the wrap is settled.
  EXPECT_EQ(screen.at(kRows, 1).attr, make_attr(15, 1));
  decoder.feed("x");
  EXPECT_EQ(screen.at(kRows, 1), (Cell{'x', make_attr(15, 1)}));
  EXPECT_EQ(screen.col(), 2);
}

// Each command starts clean, whatever the last one left half done.
TEST(AnsiDecoder, ResetStartsEachCommandClean) {
  TextScreen screen;
  AnsiDecoder decoder(screen);
  decoder.reset(kGrey);
  // Three things are left behind: the wrap off, blink and reverse on, and a sequence that breaks
  // off after its first digit.
  decoder.feed("\x1b[?7l\x1b[5;7m\x1b[3");
  decoder.reset(make_attr(2, 0));
  EXPECT_EQ(decoder.attr(), make_attr(2, 0));
  // Had the open sequence survived, "1m" would complete it to 31m, turning the pen red and
  // printing nothing. Instead both characters print in columns 1 and 2, 78 of the 80 letters fill
  // the row, and the last two land in row 2, columns 1 and 2. With the wrap still off they would
  // have overwritten column 80.
  decoder.feed("1m" + k80a);
  EXPECT_EQ(screen.at(1, 1), (Cell{'1', make_attr(2, 0)}));
  EXPECT_EQ(screen.at(2, 2).ch, 'a');  // wrapped: the wrap is on again
}

TEST(AnsiDecoder, BellAndRepliesAreTakenOnce) {
  TextScreen screen;
  AnsiDecoder decoder(screen);
  decoder.reset(kGrey);
  // Two reports are asked for in one feed, with a move between them. Each gives the cursor as it
  // was when its query was read, so the answers are 1;1 and then 2;3, queued in that order until
  // taken.
  decoder.feed("\a\x1b[6n\x1b[2;3H\x1b[6n");
  EXPECT_TRUE(decoder.take_bell());
  EXPECT_FALSE(decoder.take_bell());
  EXPECT_EQ(decoder.take_replies(), "\x1b[1;1R\x1b[2;3R");
  EXPECT_EQ(decoder.take_replies(), "");
}

}  // namespace
}  // namespace krv
