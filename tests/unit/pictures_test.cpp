// The pictures under screens/ as the program sees them: each one painted
// through the AnsiDecoder onto a dirty screen, then every place the program
// writes to is looked at. A picture that draws over an answer cell, moves a
// menu entry or leaves the cursor on row 25 breaks the program's screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/ansi_decoder.h"
#include "pictures/check.h"
#include "screen/text_screen.h"

namespace krv {
namespace {

// Without KRV_SCREENS_DIR the folder is found from this source's path as the compiler was given
// it; a relative one holds only from the directory it was relative to.
std::filesystem::path screens_dir() {
  if (const char* dir = std::getenv("KRV_SCREENS_DIR")) return dir;
  return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "screens";
}

// Binary mode keeps line ends and the 0x1A mark as they are on disk. A file that cannot be opened
// reads as an empty string, not an error, so callers see it as an empty picture.
std::string read_file(const std::string& name) {
  std::ifstream in(screens_dir() / (name + ".ans"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the display program sends: the bytes before the end-of-file mark.
std::string picture_bytes(const std::string& file) { return file.substr(0, file.find('\x1a')); }

// A cell the picture never touches fails plain_blank twice over: by its 'X' and by its background,
// 4 instead of 0.
constexpr std::uint8_t kJunk = make_attr(14, 4);

struct Painted {
  TextScreen screen;
  std::vector<std::string> faults;  // scrolling hazards met while painting
};

// Paints `bytes` over a screen full of junk, byte by byte, watching for the
// two things that would scroll the whole screen under the program's feet.
Painted paint(const std::string& bytes) {
  Painted p;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) p.screen.put(r, c, Cell{'X', kJunk});
  // Away from the top left corner, so a picture that counts on where the cursor happens to be is
  // painted in the wrong place.
  p.screen.set_cursor(20, 40);
  AnsiDecoder decoder(p.screen);
  decoder.reset(make_attr(7, 0));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    // State and cursor must be read before the byte is fed: the same byte is a glyph on the ground
    // and a parameter inside an escape sequence, and feeding it may change both.
    const bool ground = decoder.state() == AnsiDecoder::State::ground;
    const bool glyph = ground && b >= 0x20 && b != 0x7F;
    if (p.screen.row() == kRows && ((glyph && p.screen.col() == kCols) || (ground && b == '\n')))
      p.faults.push_back("byte " + std::to_string(i) + " scrolls the screen from row 25");
    decoder.feed(bytes.substr(i, 1));
  }
  return p;
}

// The foreground is left out because a space does not show it. Only code 0x20 counts as blank;
// another code that merely looks empty does not.
bool plain_blank(const Cell& c) { return c.ch == ' ' && attr_bg(c.attr) == 0 && !attr_blink(c.attr); }

// Where the program types an answer: that cell and the rest of its row must
// be blank on black, and the question's label must end right before it.
struct Answer {
  int row, col;
};

// One form page and what must stand on it. A page without labelled questions has an empty list,
// and the other_info_first of a page whose label row is 0 is not used.
struct Page {
  const char* name;
  const char* title;  // in the header, rows 1-9
  std::vector<Answer> labelled;
  int other_info_label;  // row of the "Other Info" label, 0: none
  int other_info_first;  // first row typed from column 2
};

// The first pages of the four forms share these places except in row 22, where the label's length
// differs. For FORMC1 the answer starts in column 20, so its colon must stand in column 18.
std::vector<Answer> personal_details(int row22_col) {
  // clang-format off
  return {{10, 9},  {11, 13}, {12, 22}, {13, 21}, {14, 17}, {15, 11},         {16, 20},
          {17, 10}, {18, 8},  {19, 12}, {20, 15}, {21, 18}, {22, row22_col}, {23, 17}};
  // clang-format on
}

// Built at the first call and kept until the program ends, so the reference stays good for the
// callers.
const std::vector<Page>& form_pages() {
  // clang-format off
  static const std::vector<Page> pages = {
      {"FORMA1", "ARTiST APPLiCATiON", personal_details(21), 0, 0},
      {"FORMC1", "CODER APPLiCATiON", personal_details(20), 0, 0},
      {"FORMM1", "MUSiCiAN APPLiCATiON", personal_details(22), 0, 0},
      {"FORMD1", "DiSTRO SiTE APPLiCATiON", personal_details(21), 0, 0},
      {"FORMA2", "ARTiST APPLiCATiON", {}, 16, 17},
      {"FORMC2", "CODER APPLiCATiON", {{10, 20}, {11, 18}, {12, 45}, {13, 43}, {14, 45}, {15, 36}}, 16, 17},
      {"FORMM2", "MUSiCiAN APPLiCATiON", {{15, 11}}, 16, 17},
      {"FORMD2", "DiSTRO SiTE APPLiCATiON",
       {{10, 24}, {11, 36}, {12, 31}, {13, 23}, {14, 18}, {15, 19}, {16, 7}}, 17, 18},
  };
  // clang-format on
  return pages;
}

const char* const kAllPictures[] = {"KRV1",   "MENUSCR", "FORMA1", "FORMA2", "FORMC1", "FORMC2",
                                    "FORMM1", "FORMM2",  "FORMD1", "FORMD2", "KRVEND"};

// Both ends are included. The line feed after each row keeps a search from matching text that runs
// from the end of one row into the next.
std::string rows_text(const TextScreen& s, int first, int last) {
  std::string t;
  for (int r = first; r <= last; ++r) t.append(s.row_text(r)).push_back('\n');
  return t;
}

// Looks at the row through its last column and stops at the first bad cell, so a line drawn across
// an answer gives one failure instead of dozens.
void expect_blank_from(const TextScreen& s, int row, int col, const char* what) {
  for (int c = col; c <= kCols; ++c) {
    if (!plain_blank(s.at(row, c))) {
      ADD_FAILURE() << what << " at row " << row << ", column " << col << ": cell " << c << " holds code "
                    << int(s.at(row, c).ch) << " attr " << int(s.at(row, c).attr);
      return;
    }
  }
}

TEST(Pictures, EveryShippedPicturePassesTheChecker) {
  for (const char* name : kAllPictures) {
    SCOPED_TRACE(name);
    const std::string file = read_file(name);
    ASSERT_FALSE(file.empty()) << "missing " << (screens_dir() / name).string() << ".ans";
    // The checker gets the whole file, mark and trailing record included, and finds the end of the
    // picture itself.
    for (const PictureFault& f : check_picture(name, file)) ADD_FAILURE() << f.row << ":" << f.col << ": " << f.what;
  }
}

// Broken pictures, each breaking one rule: the checker names that rule at
// its row and column, and nothing else.
TEST(Pictures, TheCheckerNamesEachBrokenRuleWithItsPlace) {
  const std::string clear = "\x1b[0m\x1b[2J";
  const std::string home = "\x1b[1;1H";
  // The menu cases add to the real picture, since a blank one would already lack its entries and
  // give other faults. It is cut at the mark because anything added after that would not count as
  // picture.
  const std::string menu = read_file("MENUSCR");
  const std::string menu_bytes = menu.substr(0, menu.find('\x1a'));
  // The place is where the fault shows, not where the bytes began. With 81 '=' from column 1 of
  // row 3, 80 fill the row and the last has no room, so 3,80 is expected. "hello" on an uncleared
  // screen covers columns 1 to 5, so the first old cell is at 1,6.
  struct Case {
    const char* program;
    std::string picture;
    int row, col;
    const char* what;  // the start of the fault's text
  } cases[] = {
      {"KRV1", "\x1b[0m" + home + "hello", 1, 6, "shows what was on the screen before"},
      {"KRV1", clear + "\x1b[25;1Hbottom" + home, 25, 1, "row 25 must stay blank"},
      {"KRV1", clear + "\x1b[24;1H\r\n", 25, 1, "leaves the cursor on row 25"},
      {"KRV1", clear + "\x1b[25;1H\n" + home, 25, 1, "scrolls the whole screen"},
      {"KRV1", clear + "\x1b[3;1H" + std::string(81, '=') + home, 3, 80, "runs past column 80"},
      {"KRV1", clear + "\x1b[3;1H" + std::string(80, '=') + "\r\n" + home, 3, 80, "a line feed after a full"},
      {"KRV1", clear + "\x1b[16;30HX" + home, 16, 30, "the Enter prompt's place"},
      {"KRVEND", clear + "\x1b[23;23H\x1b[44m \x1b[0m" + home, 23, 23, "the Enter prompt's place"},
      {"FORMA1", clear + "\x1b[12;40Hx" + home, 12, 40, "an answer's place (row 12 from column 22)"},
      {"FORMC1", clear + "\x1b[22;20H\x1b[5m \x1b[0m" + home, 22, 20, "an answer's place (row 22 from column 20)"},
      {"FORMD2", clear + "\x1b[18;2H|" + home, 18, 2, "an Other Info line"},
      {"FORMM2", clear + "\x1b[15;80H\x1b[D." + home, 15, 79, "an answer's place (row 15 from column 11)"},
      {"MENUSCR", clear + home, 10, 60, "the menu entry \"artist\""},
      {"MENUSCR", menu_bytes + "\x1b[11;60H\x1b[1;37mcoder\x1b[0m" + home, 11, 60, "the menu entry \"coder\""},
      {"MENUSCR", menu_bytes + "\x1b[12;70H*" + home, 12, 70, "the menu's surroundings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.what);
    // The clear screen after the mark must have no effect; a checker that read on would judge a
    // different screen.
    const std::vector<PictureFault> faults = check_picture(c.program, c.picture + "\x1a" + "\x1b[2J after the mark");
    std::string all;
    for (const PictureFault& f : faults)
      all += std::to_string(f.row) + ":" + std::to_string(f.col) + ": " + f.what + "\n";
    // Must stop the test here: with no fault at all, faults[0] below would read past the end of
    // the vector. The joined list shows what else was found.
    ASSERT_EQ(faults.size(), 1u) << all;
    EXPECT_EQ(faults[0].row, c.row) << faults[0].what;
    EXPECT_EQ(faults[0].col, c.col) << faults[0].what;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(faults[0].what.rfind(c.what, 0), 0u) << faults[0].what;
  }
  // The name is matched without regard to case, and both a name that is no picture of the program
  // and another extension give an empty string.
  EXPECT_EQ(picture_program("krv1.AnS"), "KRV1");
  EXPECT_EQ(picture_program("PREP.ANS"), "");
  EXPECT_EQ(picture_program("KRV1.EXE"), "");
}

// The record is the last 128 bytes of the file, with the end-of-file mark right before it, hence
// the 129 bytes needed at least.
TEST(Pictures, SauceRecordDescribesAnEightyByTwentyFiveAnsi) {
  for (const char* name : kAllPictures) {
    SCOPED_TRACE(name);
    const std::string file = read_file(name);
    // Checked first because the sizes are unsigned: for a shorter file the subtractions below
    // would wrap round to huge positions.
    ASSERT_GE(file.size(), 129u);
    const std::string sauce = file.substr(file.size() - 128);
    // Without the cast a byte from 0x80 up could come out negative where char is signed, and spoil
    // the values put together from it.
    const auto u8 = [&](std::size_t at) { return static_cast<std::uint8_t>(sauce[at]); };
    // Low byte first, and the shift binds tighter than the or: bytes 0x50 0x00 give 80.
    const auto u16 = [&](std::size_t at) { return u8(at) | u8(at + 1) << 8; };
    // The upper half is widened to unsigned before the shift, so a large value cannot run into the
    // sign bit of an int.
    const std::uint32_t size = u16(90) | static_cast<std::uint32_t>(u16(92)) << 16;
    EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
    EXPECT_EQ(file[file.size() - 129], '\x1a');
    // Measured to the first mark in the file, so a stray 0x1A inside the picture, which would cut
    // it short on display, makes the sizes differ.
    EXPECT_EQ(size, picture_bytes(file).size());
    // Text fields are filled with spaces to their full 20 characters: 7 and 13 here, 3 and 17 in
    // the next.
    EXPECT_EQ(sauce.substr(42, 20), std::string("PALOVEX").append(13, ' '));
    EXPECT_EQ(sauce.substr(62, 20), std::string("KRV").append(17, ' '));
    EXPECT_EQ(u8(94), 1);  // character data
    EXPECT_EQ(u8(95), 1);  // ANSi
    EXPECT_EQ(u16(96), 80);
    EXPECT_EQ(u16(98), 25);
  }
}

TEST(Pictures, FormPagesLabelEveryAnswerAndLeaveItsRowOpen) {
  for (const Page& page : form_pages()) {
    SCOPED_TRACE(page.name);
    const Painted p = paint(picture_bytes(read_file(page.name)));
    const TextScreen& s = p.screen;
    EXPECT_NE(rows_text(s, 1, 9).find(page.title), std::string::npos);
    for (const Answer& a : page.labelled) {
      expect_blank_from(s, a.row, a.col, "answer");
      // The label's colon stands two columns before the answer, with one column between them: an
      // answer at 10,9 needs its ':' at 10,7.
      EXPECT_EQ(s.at(a.row, a.col - 2).ch, ':') << "no label ends before row " << a.row << ", column " << a.col;
    }
    if (page.other_info_label == 0) continue;
    EXPECT_NE(std::string(s.row_text(page.other_info_label)).find("Other Info"), std::string::npos);
    // The typed lines run through row 23, and column 1 is left to the picture.
    for (int r = page.other_info_first; r <= 23; ++r) expect_blank_from(s, r, 2, "other info line");
  }
}

TEST(Pictures, ArtistChoiceShowsItsFiveKeys) {
  const TextScreen s = paint(picture_bytes(read_file("FORMA2"))).screen;
  const std::string choices = rows_text(s, 10, 15);
  // The blank after a choice is part of the match: "[4]  ANSi/ASCii " must not be met by a text
  // that goes on with "/VGA".
  for (const char* key : {"[1]  ANSi ", "[2]  ASCii ", "[3]  VGA ", "[4]  ANSi/ASCii ", "[5]  ANSi/ASCii/VGA", "1-5"})
    EXPECT_NE(choices.find(key), std::string::npos) << key;
}

TEST(Pictures, MenuShowsAllFiveEntriesWithArtistLit) {
  struct Entry {
    int row, col;
    const char* text;
    int fg;
  };
  const Entry entries[] = {{10, 60, "artist", 15},
                           {11, 60, "coder", 8},
                           {12, 59, "musician", 8},
                           {13, 60, "distro", 8},
                           {14, 58, "quit to dos", 8}};
  const TextScreen s = paint(picture_bytes(read_file("MENUSCR"))).screen;
  // The entries' surroundings are plain black, so a repaint of any entry
  // looks the same as the picture's own.
  for (int r = 10; r <= 14; ++r) {
    // Wider than the entries, which lie between columns 58 and 68, so stray art beside them is
    // caught too.
    for (int c = 55; c <= 75; ++c) {
      const Cell cell = s.at(r, c);
      // Starts as a blank with the cell's own attribute and is replaced where an entry has a
      // letter. In row 12, column 61 falls on text[2] of "musician", so 's' in colour 8 on 0 is
      // wanted. The spaces inside "quit to dos" are judged as plain blanks, whatever their
      // foreground.
      Cell want{' ', cell.attr};
      for (const Entry& e : entries) {
        const int len = static_cast<int>(std::string(e.text).size());
        if (e.row == r && c >= e.col && c < e.col + len)
          want = Cell{static_cast<std::uint8_t>(e.text[c - e.col]), make_attr(e.fg, 0)};
      }
      if (want.ch == ' ')
        EXPECT_TRUE(plain_blank(cell)) << "row " << r << ", column " << c;
      else
        EXPECT_EQ(cell, want) << "row " << r << ", column " << c;
    }
  }
}

TEST(Pictures, EnterPromptsHaveRoom) {
  struct Prompt {
    const char* name;
    int row, first, last;
  };
  // Both prompts get 26 columns, 25 to 50 and 23 to 48; the rest of either row may hold art.
  for (const Prompt& prompt : {Prompt{"KRV1", 16, 25, 50}, Prompt{"KRVEND", 23, 23, 48}}) {
    SCOPED_TRACE(prompt.name);
    const TextScreen s = paint(picture_bytes(read_file(prompt.name))).screen;
    for (int c = prompt.first; c <= prompt.last; ++c) EXPECT_TRUE(plain_blank(s.at(prompt.row, c))) << "column " << c;
  }
}

}  // namespace
}  // namespace krv
