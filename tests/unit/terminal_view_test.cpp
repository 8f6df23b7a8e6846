/*
 * Checks TerminalView by playing its bytes into ModelTerminal, a small strict terminal, and
 * comparing the result with the TextScreen they were made from. A test edits the screen, feeds
 * render's output to the model and calls expect_mirrors, which looks at cells, colours, cursor and
 * recorded faults. View and model have to be built from the same ViewOptions and see the same
 * bytes in order, since render sends only what changed since its last call. The later tests look
 * at the bytes themselves: erase sequences, colour codes, the options drawn from the environment
 * and the state restore leaves behind.
 */
#include "terminal/sgr.h"
#include "terminal/terminal_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "screen/cp437.h"

namespace krv {
namespace {

// A small terminal of our own to read the view's bytes back: it knows only the
// sequences a view may send, and notes everything else as a fault.
class ModelTerminal {
 public:
  // Starts as a glyph and colour that no cleared cell has, so a view that forgets to clear the
  // terminal is caught. `writes` counts glyphs put here and survives an erase, which lets a test
  // tell a cleared cell from one written with a space.
  struct Cell {
    char32_t glyph = U'?';
    int attr = kGarbage;  // a DOS attribute, or kDefault / kGarbage
    int writes = 0;
  };
  static constexpr int kDefault = -1;  // the terminal's own colours
  static constexpr int kGarbage = -2;  // whatever was there before

  // The grid starts as garbage and the cursor as undefined, so the first output has to place the
  // cursor absolutely before it writes anything.
  explicit ModelTerminal(const ViewOptions& o)
      : o_(o), rows_(o.term_rows), cols_(o.term_cols), grid_(static_cast<std::size_t>(rows_ * cols_)) {}

  // Each branch moves `i` past what it consumed. A fault is noted and reading goes on, so one call
  // can collect several. Sequences and UTF-8 characters must be complete within one call, as
  // nothing is carried over to the next.
  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = escape(bytes, i);
      } else if (b == '\r') {
        if (lost_) fault("CR with the cursor undefined");
        col_ = 1;
        ++i;
      } else if (b == '\n') {
        if (lost_) fault("LF with the cursor undefined");
        line_feed();
        ++i;
      } else if (b == '\a') {
        ++bells;
        ++i;
      } else if (b < 0x20 || b == 0x7f) {
        fault("control byte " + std::to_string(b) + " sent as a cell");
        ++i;
      } else if (o_.encoding == Encoding::utf8 && b >= 0x80) {
        // The lead byte gives the length, and the mask keeps its payload bits. For the full block
        // E2 96 88 the length is 3 and the mask 0x0F: 2, then 0x96, then 0x2588.
        const int len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
        char32_t u = b & (0x3f >> (len - 1));
        for (int k = 1; k < len; ++k) u = (u << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3f);
        put(u);
        i += static_cast<std::size_t>(len);
      } else {
        // Outside UTF-8 the byte itself is stored as the glyph, so it is later compared with the
        // screen's code and not with a Unicode character.
        put(b);
        ++i;
      }
    }
  }

  // Rows and columns count from 1, as they do in the cursor sequences; the arguments are not
  // checked.
  const Cell& at(int row, int col) const { return grid_[static_cast<std::size_t>((row - 1) * cols_ + col - 1)]; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool lost() const { return lost_; }
  bool visible() const { return visible_; }
  int shape() const { return shape_; }
  int attr() const { return current_attr(); }

  std::vector<std::string> faults;
  int glyphs = 0;
  int scrolls = 0;
  int bells = 0;

 private:
  void fault(std::string what) { faults.push_back(std::move(what)); }

  // On the last row the top row is dropped and a fresh one in the current colours comes in below.
  // The count is kept because an ordinary update must not scroll even once.
  void line_feed() {
    if (row_ < rows_) {
      ++row_;
      return;
    }
    ++scrolls;
    grid_.erase(grid_.begin(), grid_.begin() + cols_);
    grid_.resize(static_cast<std::size_t>(rows_ * cols_), Cell{U' ', current_attr(), 0});
  }

  void put(char32_t glyph) {
    if (lost_) fault("glyph with the cursor undefined");
    // A wrap left over from the last column is carried out only now, before the next glyph. That
    // glyph has already been noted as a fault, since a pending wrap goes along with an undefined
    // cursor.
    if (pending_wrap_) {
      col_ = 1;
      line_feed();
      pending_wrap_ = false;
    }
    Cell& c = grid_[static_cast<std::size_t>((row_ - 1) * cols_ + col_ - 1)];
    c.glyph = glyph;
    c.attr = current_attr();
    ++c.writes;
    ++glyphs;
    if (col_ < cols_) {
      ++col_;
      return;
    }
    // The last column: immediate wrap where the corner scrolls, pending wrap
    // elsewhere; either way the view may not count on the cursor.
    if (o_.last_cell_scrolls) {
      col_ = 1;
      line_feed();
    } else {
      pending_wrap_ = true;
    }
    // From here only an absolute move is accepted: CR, LF, a relative move, an erase or another
    // glyph is a fault until then.
    lost_ = true;
  }

  // Takes the index of the ESC byte and returns that of the first byte after the sequence. After a
  // malformed start only the ESC is skipped, and what follows is read as ordinary output.
  std::size_t escape(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      fault("ESC not followed by [");
      return i + 1;
    }
    i += 2;
    bool priv = false;
    if (i < bytes.size() && bytes[i] == '?') {
      priv = true;
      ++i;
    }
    // An omitted parameter is held as -1, and the last one is pushed even when empty, so the list
    // has at least one entry and p[0] may be read without a check. ESC [ H gives {-1}, ESC [
    // 0;37;44 m gives {0, 37, 44}.
    std::vector<int> p;
    std::string num;
    std::string inter;
    for (; i < bytes.size(); ++i) {
      const char ch = bytes[i];
      if (ch >= '0' && ch <= '9') {
        num += ch;
      } else if (ch == ';') {
        p.push_back(num.empty() ? -1 : std::stoi(num));
        num.clear();
      } else if (ch >= 0x20 && ch <= 0x2f) {
        // Intermediate bytes, such as the blank in ESC [ 3 SP q, select another function for the
        // same final letter, so they are kept apart from the numbers.
        inter += ch;
      } else {
        break;
      }
    }
    p.push_back(num.empty() ? -1 : std::stoi(num));
    if (i >= bytes.size()) {
      fault("sequence cut short");
      return i;
    }
    control(bytes[i], p, priv, inter);
    return i + 1;
  }

  // A parameter that is absent, left empty or zero takes the default, so ESC [ C and ESC [ 0 C
  // both move by one.
  static int arg(const std::vector<int>& p, std::size_t k, int dflt) { return k < p.size() && p[k] > 0 ? p[k] : dflt; }

  void relative_move(int drow, int dcol) {
    if (lost_) fault("relative move with the cursor undefined");
    // Moves stop at the edges, as on a real terminal; a view that overshoots shows up through the
    // wrong cursor position.
    row_ = std::clamp(row_ + drow, 1, rows_);
    col_ = std::clamp(col_ + dcol, 1, cols_);
  }

  // Carries out one parsed sequence. Whatever is not listed here is a fault, so a view that starts
  // to send a new sequence needs a case for it first.
  void control(char final, const std::vector<int>& p, bool priv, const std::string& inter) {
    if (priv) {
      // Only 25, the cursor's visibility, may be set or reset, and it has to stand alone.
      if ((final == 'h' || final == 'l') && p == std::vector<int>{25}) {
        visible_ = final == 'h';
      } else {
        fault(std::string("private sequence ") + final);
      }
      return;
    }
    if (inter == " " && final == 'q') {
      // An omitted number counts as 0, the terminal's own shape, which is also the value before
      // any shape was sent.
      shape_ = std::max(p[0], 0);
      return;
    }
    if (!inter.empty()) return fault("intermediate " + inter);
    switch (final) {
      case 'H':
        row_ = std::min(arg(p, 0, 1), rows_);
        col_ = std::min(arg(p, 1, 1), cols_);
        // The only place that makes an undefined cursor defined again and drops a pending wrap.
        lost_ = pending_wrap_ = false;
        break;
      case 'A':
        relative_move(-arg(p, 0, 1), 0);
        break;
      case 'B':
        relative_move(arg(p, 0, 1), 0);
        break;
      case 'C':
        relative_move(0, arg(p, 0, 1));
        break;
      case 'D':
        relative_move(0, -arg(p, 0, 1));
        break;
      case 'J':
        if (p[0] != 2) fault("ED other than 2");
        // A terminal not known to erase in colour may clear to its own background instead, so
        // there the colours have to be reset first.
        if (o_.erase == Erase::none && current_attr() != kDefault)
          fault("clear in a colour the terminal may not honour");
        // The write counts are carried over and the cursor stays put, so the view must still home
        // it by itself.
        for (Cell& c : grid_) c = Cell{U' ', erase_attr(), c.writes};
        break;
      case 'K':  // erase to end of line
        if (p[0] > 0) fault("EL other than 0");
        if (o_.erase == Erase::none) fault("EL on a terminal not known to erase in colour");
        // Reaches the terminal's right edge, not the screen's: with 100 columns it also colours
        // columns 81 to 100, which expect_mirrors then rejects.
        erase_from_cursor(cols_ - col_ + 1);
        break;
      case 'X':  // erase characters
        if (o_.erase != Erase::full) fault("ECH on a terminal that may not know it");
        // Cut off at the end of the row; the erase does not run on into the next one.
        erase_from_cursor(std::min(arg(p, 0, 1), cols_ - col_ + 1));
        break;
      case 'm':
        sgr(p);
        break;
      default:
        fault(std::string("sequence ") + final);
    }
  }

  // Erasing leaves the cursor where it is, and the erased cells in the
  // current colours, without bold or blink (as xterm's and libvterm's do).
  void erase_from_cursor(int n) {
    if (lost_ || pending_wrap_) fault("erase with the cursor undefined");
    for (int k = 0; k < n; ++k) {
      Cell& c = grid_[static_cast<std::size_t>((row_ - 1) * cols_ + col_ - 1 + k)];
      c = Cell{U' ', erase_attr(), c.writes};
    }
  }

  // Uses the colour without the bold flag. With 1;33;44 a written glyph has attribute 0x1E but an
  // erased cell 0x16, so blanks in a bold colour do not match the screen when they are erased. A
  // bright colour sent as 90-97 is part of `fg_` and does match.
  int erase_attr() const {
    if (fg_ < 0 || bg_ < 0) return kDefault;
    return fg_ | (bg_ << 4);
  }

  void sgr(const std::vector<int>& p) {
    static constexpr int kDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour -> DOS colour
    for (std::size_t k = 0; k < p.size(); ++k) {
      // An empty parameter is a reset, so ESC [ m works like ESC [ 0 m.
      const int v = std::max(p[k], 0);
      if (v == 0) {
        // Both colours become unset, and until both are given again a cell counts as being in the
        // terminal's own colours.
        fg_ = bg_ = kDefault;
        bold_ = blink_ = false;
      } else if (v == 1) {
        // Bold is accepted only where it is the way to a bright colour; elsewhere it could change
        // the typeface or brighten a second time.
        if (!o_.bbs || o_.truecolor) fault("bold where bright is a colour of its own");
        bold_ = true;
      } else if (v == 5) {
        blink_ = true;
      } else if (v >= 30 && v <= 37) {
        fg_ = kDos[v - 30];
      } else if (v >= 90 && v <= 97) {
        if (o_.bbs) fault("90-97 on a BBS terminal");
        // 91 is ANSI red, entry 1, which is DOS 4; with 8 added it is 12, bright red.
        fg_ = kDos[v - 90] + 8;
      } else if (v >= 40 && v <= 47) {
        bg_ = kDos[v - 40];
      } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
        if (!o_.truecolor) fault("24-bit colour without truecolor");
        const int c = vga_index(p[k + 2], p[k + 3], p[k + 4]);
        // A background must be one of the first eight colours, because the attribute has three
        // bits for it and uses the top bit for blinking.
        if (c < 0 || (v == 48 && c >= 8)) fault("colour outside the palette");
        (v == 38 ? fg_ : bg_) = c;
        // Skips the 2 and the three colour parts; the loop's own step then passes the 38 or 48.
        k += 4;
      } else {
        fault("SGR " + std::to_string(v));
      }
    }
  }

  // Gives the DOS colour with exactly these components, or -1. Nothing is rounded to the nearest
  // colour, so a shade that is one off is a fault.
  static int vga_index(int r, int g, int b) {
    // clang-format off
    static constexpr int kVga[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                        {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                        {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    // clang-format on
    for (int i = 0; i < 16; ++i) {
      if (kVga[i][0] == r && kVga[i][1] == g && kVga[i][2] == b) return i;
    }
    return -1;
  }

  // Puts the DOS attribute together: foreground in bits 0-3, background in 4-6, blinking in 7.
  // After 0;5;93;44 that is 14 | 0x10 | 0x80 = 0x9E. One unset colour makes the whole result
  // kDefault, which no real attribute equals.
  int current_attr() const {
    if (fg_ < 0 || bg_ < 0) return kDefault;
    const int fg = bold_ ? (fg_ | 8) : fg_;
    return fg | (bg_ << 4) | (blink_ ? 0x80 : 0);
  }

  ViewOptions o_;
  int rows_ = 0, cols_ = 0;
  std::vector<Cell> grid_;
  int row_ = 1, col_ = 1;
  bool lost_ = true, pending_wrap_ = false;
  int fg_ = kDefault, bg_ = kDefault;
  bool bold_ = false, blink_ = false;
  bool visible_ = true;
  int shape_ = 0;
};

// True for the one cell that cannot be written without scrolling the terminal. It is the
// terminal's corner, which is also the screen's only when their sizes agree.
bool corner_skipped(const ViewOptions& o, int row, int col) {
  return o.last_cell_scrolls && row == o.term_rows && col == o.term_cols;
}

// What TextScreen holds is what the terminal shows: every cell, the colours,
// the cursor; nothing outside the top-left 80x25, no scroll, no fault. A
// terminal of fewer rows shows those that hold the cursor (rows 1-24 of an
// 80x24 one, or 2-25 while the cursor is on row 25).
void expect_mirrors(const ModelTerminal& t, const TextScreen& s, const ViewOptions& o, const std::string& where) {
  // Must return void for the ASSERT macros, which leave only this function; a caller in a loop has
  // to test HasFatalFailure itself.
  ASSERT_TRUE(t.faults.empty()) << where << ": " << t.faults.front();
  ASSERT_EQ(t.scrolls, 0) << where;
  // The number of screen rows hidden above. With 24 rows and the cursor on row 25 it is 25 - 24 =
  // 1, so terminal row 1 shows screen row 2; with the cursor on row 24 or higher up it is 0.
  const int top = o.term_rows < kRows ? std::clamp(s.row() - o.term_rows, 0, kRows - o.term_rows) : 0;
  for (int r = 1; r <= o.term_rows; ++r) {
    for (int c = 1; c <= o.term_cols; ++c) {
      const auto& shown = t.at(r, c);
      // Comes before the corner test, so on a larger terminal the corner has to be blank and
      // uncoloured like everything else outside.
      if (r + top > kRows || c > kCols) {
        ASSERT_EQ(shown.attr, ModelTerminal::kDefault) << where << " outside at " << r << "," << c;
        ASSERT_EQ(shown.glyph, U' ') << where << " outside at " << r << "," << c;
        continue;
      }
      if (corner_skipped(o, r, c)) {
        // The count is compared and not the glyph, because a clear may colour this cell as long as
        // no character is sent to it.
        ASSERT_EQ(shown.writes, 0) << where << ": the bottom-right cell was written";
        continue;
      }
      const Cell& want = s.at(r + top, c);
      ASSERT_EQ(shown.attr, want.attr) << where << " attribute at " << r << "," << c;
      if (o.encoding == Encoding::utf8) {
        ASSERT_EQ(shown.glyph, cp437_to_unicode(want.ch)) << where << " glyph at " << r << "," << c;
      } else if (want.ch < 32 || want.ch == 127) {
        // These codes would act as control bytes if sent raw, so another printable character has
        // to stand in; which one is left to the view.
        ASSERT_TRUE(shown.glyph >= 0x20 && shown.glyph != 0x7f) << where << " look-alike at " << r << "," << c;
      } else {
        ASSERT_EQ(shown.glyph, want.ch) << where << " glyph at " << r << "," << c;
      }
    }
  }
  // For a hidden cursor the position is not compared, so the view is free to leave it wherever the
  // last output ended.
  if (s.cursor_shape() == CursorShape::hidden) {
    ASSERT_FALSE(t.visible()) << where;
  } else {
    ASSERT_TRUE(t.visible()) << where;
    ASSERT_FALSE(t.lost()) << where;
    ASSERT_EQ(t.row(), s.row() - top) << where;
    // The screen's column can be kPendingWrap, one past the end, after a full row; the terminal's
    // cursor then stands on the last column.
    ASSERT_EQ(t.col(), std::min(s.col(), kCols)) << where;
    ASSERT_EQ(t.shape(), s.cursor_shape() == CursorShape::underline ? 3 : 1) << where;
  }
}

struct ViewSetup {
  const char* name;
  ViewOptions o;
  int resize_rows = 0, resize_cols = 0;  // the size an invalidate switches to
};

// The defaults describe a terminal of just the screen's size that is not known to erase in colour,
// so a test names only what differs.
ViewOptions options(Encoding e, bool truecolor, bool bbs, bool last_cell_scrolls, int rows = kRows, int cols = kCols,
                    Erase erase = Erase::none) {
  ViewOptions o;
  o.erase = erase;
  o.encoding = e;
  o.truecolor = truecolor;
  o.bbs = bbs;
  o.last_cell_scrolls = last_cell_scrolls;
  o.term_rows = rows;
  o.term_cols = cols;
  return o;
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores. A second size is used by the random-edit test alone and makes it switch at each
// invalidate; 81 columns leave a single column beyond the screen.
const ViewSetup kSetups[] = {
    {"utf8", options(Encoding::utf8, false, false, true)},
    {"cp437_bbs", options(Encoding::cp437, false, true, true)},
    {"cp437_plain", options(Encoding::cp437, false, false, true)},
    {"truecolor", options(Encoding::utf8, true, false, true)},
    {"bbs_truecolor", options(Encoding::cp437, true, true, true)},
    {"pending_wrap_corner", options(Encoding::utf8, false, false, false)},
    {"bigger", options(Encoding::utf8, false, false, true, 40, 132), 30, 81},
    {"grows_to_bigger", options(Encoding::cp437, true, true, true), 26, 100},
    {"xterm_erase", options(Encoding::utf8, false, false, false, kRows, kCols, Erase::full)},
    {"bbs_erase", options(Encoding::cp437, false, true, true, kRows, kCols, Erase::ansi_sys)},
    {"truecolor_erase", options(Encoding::utf8, true, false, true, kRows, kCols, Erase::full)},
    {"bigger_erase", options(Encoding::utf8, false, false, false, 40, 132, Erase::full), 25, 100},
    {"bbs_erase_taller", options(Encoding::cp437, false, true, true, 30, kCols, Erase::ansi_sys), kRows, kCols},
    // A row short (PuTTY's and xterm's default): 24 of the 25 rows.
    {"short", options(Encoding::utf8, false, false, true, kRows - 1, kCols)},
    {"short_bbs", options(Encoding::cp437, false, true, true, kRows - 1, kCols, Erase::ansi_sys)},
    {"short_erase", options(Encoding::utf8, true, false, false, kRows - 1, kCols, Erase::full), kRows, kCols},
};

// GoogleTest finds this through the argument's namespace and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const ViewSetup& s, std::ostream* os) { *os << s.name; }

class ViewMirrors : public testing::TestWithParam<ViewSetup> {};

std::uint8_t any_byte(std::mt19937& rng) { return static_cast<std::uint8_t>(rng() & 0xff); }

// One of the ways the program changes its screen.
void random_edit(TextScreen& s, std::mt19937& rng) {
  // Both ends are included. How numbers are drawn is up to the standard library, so a seed repeats
  // the same edits with one library but not necessarily with another.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  switch (pick(0, 6)) {
    case 0:
    case 1:
      s.put(pick(1, kRows), pick(1, kCols), Cell{any_byte(rng), any_byte(rng)});
      break;
    case 2: {
      const int row = pick(1, kRows), from = pick(1, kCols);
      // The end is drawn from `from` upwards, so the range is never empty or reversed.
      s.fill(row, from, pick(from, kCols), any_byte(rng));
      break;
    }
    case 3:
      s.scroll_up(1, kTextRows, any_byte(rng));
      break;
    case 4:
      // Foregrounds from 16 blink and backgrounds from 8 are out of the displayed range, so both
      // kinds are tried too.
      s.set_color(pick(0, 31), pick(0, 15));
      if (pick(0, 5) == 0) s.clear_screen();
      s.move_cursor(pick(1, kRows), pick(1, kCols));
      // Up to 90 characters, more than a row holds, so the text can run past the last column and,
      // low on the screen, past the last row.
      s.print_line(std::string(static_cast<std::size_t>(pick(0, 90)), static_cast<char>(any_byte(rng))));
      break;
    case 5:
      s.set_cursor(pick(1, kRows), pick(1, kPendingWrap));
      // Includes the column past the end, where the cursor stands after a full row.
      break;
    case 6:
      // Relies on the shapes having the values 0 to 2; a new shape needs a wider range.
      s.set_cursor_shape(static_cast<CursorShape>(pick(0, 2)));
      break;
  }
}

TEST_P(ViewMirrors, RandomEditsShowOnTheTerminal) {
  const ViewSetup& setup = GetParam();
  std::mt19937 rng(2024);
  TextScreen screen;
  // Screen, view and terminal live through all rounds, so an error in what the view remembers
  // shows in a later round even if its first output looked right.
  TerminalView view(setup.o);
  ModelTerminal term(setup.o);
  ViewOptions now = setup.o;
  for (int round = 0; round < 400; ++round) {
    const int edits = std::uniform_int_distribution<int>(1, 8)(rng);
    for (int e = 0; e < edits; ++e) random_edit(screen, rng);
    // True in rounds 96, 193, 290 and 387, so a setup with two sizes changes to the second, back,
    // and through both once more.
    if (round % 97 == 96) {
      if (setup.resize_rows != 0) {  // back and forth between two sizes
        const bool at_start = now.term_rows == setup.o.term_rows && now.term_cols == setup.o.term_cols;
        now.term_rows = at_start ? setup.resize_rows : setup.o.term_rows;
        now.term_cols = at_start ? setup.resize_cols : setup.o.term_cols;
      }
      view.invalidate(now.term_rows, now.term_cols);
      // A fresh model has garbage cells and no known cursor, so the next render passes only if
      // invalidate made the view forget what it had sent and paint everything again.
      term = ModelTerminal(now);
    }
    term.feed(view.render(screen));
    expect_mirrors(term, screen, now, std::string(setup.name) + " round " + std::to_string(round));
    // Without this the remaining rounds would go on after a mismatch and repeat the same failure.
    if (HasFatalFailure()) return;
  }
}

TEST_P(ViewMirrors, OneCellChangeSendsOneGlyph) {
  const ViewSetup& setup = GetParam();
  std::mt19937 rng(7);
  TextScreen screen;
  for (int e = 0; e < 200; ++e) random_edit(screen, rng);
  // A visible cursor has to be brought back after the change, a hidden one need not be; the byte
  // limit holds for both.
  for (CursorShape shape : {CursorShape::hidden, CursorShape::underline}) {
    screen.set_cursor_shape(shape);
    TerminalView view(setup.o);
    ModelTerminal term(setup.o);
    term.feed(view.render(screen));
    EXPECT_EQ(view.render(screen), "") << setup.name << ": nothing changed";

    Cell c = screen.at(12, 40);
    // Picks a letter that differs from the present one; the second pass may find the X that the
    // first one left.
    c.ch = c.ch == 'X' ? 'Y' : 'X';
    screen.put(12, 40, c);
    const std::string bytes = view.render(screen);
    // Taken before the feed, since the first full paint has already been counted.
    const int before = term.glyphs;
    term.feed(bytes);
    EXPECT_EQ(term.glyphs - before, 1) << setup.name;
    // A 24-bit colour sequence alone can exceed 30 bytes: grey on black takes 32, with ESC,
    // bracket and final letter.
    EXPECT_LE(bytes.size(), setup.o.truecolor ? 60u : 30u) << setup.name;
    expect_mirrors(term, screen, setup.o, setup.name);
  }
}

TEST_P(ViewMirrors, EveryCodeShowsWithoutControlBytes) {
  const ViewSetup& setup = GetParam();
  TextScreen screen;
  for (int code = 0; code < 256; ++code) {
    // The codes fill rows 1 to 4, the last one, 255, landing on row 4, column 16. Dividing by 32
    // keeps the backgrounds within 0 to 7, and the foreground runs through all sixteen colours.
    screen.put(1 + code / kCols, 1 + code % kCols,
               Cell{static_cast<std::uint8_t>(code), make_attr(code % 16, code / 32)});
  }
  for (int c = 1; c <= kCols; ++c) screen.put(kRows, c, Cell{'#', make_attr(15, 1)});  // the corner too
  TerminalView view(setup.o);
  ModelTerminal term(setup.o);
  term.feed(view.render(screen));
  expect_mirrors(term, screen, setup.o, setup.name);
}

// The suffix comes from the setup, so a failing test names its terminal instead of an index.
INSTANTIATE_TEST_SUITE_P(Setups, ViewMirrors, testing::ValuesIn(kSetups),
                         [](const testing::TestParamInfo<ViewSetup>& i) { return std::string(i.param.name); });

// Blanks go out as erase sequences where the terminal has them and they are
// shorter; the model terminal above checks each erase lands as the screen wants.
TEST(TerminalView, BlankRunsAsEraseSequences) {
  using Paint = std::function<void(TextScreen&)>;
  const Paint blue_clear = [](TextScreen& s) {
    s.set_color(7, 1);
    s.clear_screen();
  };
  // Each row: text, then from column 21 `fill` in white on red.
  const auto rows_ending_in = [](std::uint8_t fill) -> Paint {
    // `fill` is captured by value because the returned function is called long after this one has
    // ended.
    return [fill](TextScreen& s) {
      // Columns 21 to 80 are 60 equal cells up to the screen's edge, which is where ESC [ 60 X
      // comes from on the wide terminal; at the true edge an erase to end of line is shorter.
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          s.put(r, c, c <= 20 ? Cell{'#', make_attr(14, 1)} : Cell{fill, make_attr(7, 4)});
    };
  };
  // Each row: text at both ends and `fill` in the 50 columns between.
  const auto rows_with_gaps_of = [](std::uint8_t fill) -> Paint {
    return [fill](TextScreen& s) {
      // Columns 16 to 65 are 50 cells with text behind them, so erasing to the end of the line
      // would destroy what follows and only ESC [ 50 X fits.
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          s.put(r, c, Cell{c <= 15 || c > 65 ? std::uint8_t{'x'} : fill, make_attr(7, 0)});
    };
  };
  const Paint blinking = [](TextScreen& s) {  // a blank that blinks is no erased cell
    // 23 is colour 7 with blinking; an erased cell loses the blinking, so these blanks have to be
    // sent as spaces.
    s.set_color(23, 2);
    s.clear_screen();
  };
  struct Case {
    const char* name;
    ViewOptions o;
    Paint from, to;                           // no `from`: the first paint
    // Painting 25 rows of 80 blanks takes 2000 bytes for the spaces alone, so a limit of 40 can be
    // met only by erasing, while 2200 leaves room for colours and moves.
    std::size_t most;                         // bytes of the change, at most
    // A bare "X" is enough to find erase-characters: none of the pictures contains a capital X,
    // only '#', 'x', 'z' and blanks. A picture that uses one would break this search.
    std::vector<const char*> sent, not_sent;  // sequences in and not in it
  };
  const ViewOptions xterm = options(Encoding::utf8, false, false, false, kRows, kCols, Erase::full);
  const ViewOptions bbs = options(Encoding::cp437, false, true, true, kRows, kCols, Erase::ansi_sys);
  const ViewOptions unknown = options(Encoding::utf8, false, false, true);
  const ViewOptions wide = options(Encoding::utf8, false, false, false, 30, 100, Erase::full);
  // Each pair differs only in the fill, so going from 'z' to blank changes just the cells that
  // could be erased.
  const Paint ends = rows_ending_in(' '), full_ends = rows_ending_in('z');
  const Paint gaps = rows_with_gaps_of(' '), full_gaps = rows_with_gaps_of('z');
  // clang-format off
  const Case cases[] = {
      {"xterm clear", xterm, {}, blue_clear, 40, {"\x1b[0;37;44m\x1b[H\x1b[2J"}, {"\x1b[K", "X"}},
      {"bbs clear", bbs, {}, blue_clear, 40, {"\x1b[0;37;44m\x1b[H\x1b[2J"}, {"\x1b[K", "X"}},
      {"unknown clear", unknown, {}, blue_clear, 2200, {"\x1b[0m\x1b[H\x1b[2J"}, {"\x1b[K", "X"}},
      {"xterm clear after a picture", xterm, full_gaps, blue_clear, 40, {"\x1b[H\x1b[2J"}, {}},
      {"bbs line ends", bbs, full_ends, ends, 25 * 12, {"\x1b[K"}, {"X"}},
      {"xterm line ends", xterm, full_ends, ends, 25 * 12, {"\x1b[K"}, {}},
      {"unknown line ends", unknown, full_ends, ends, 25 * 70, {}, {"\x1b[K", "X"}},
      {"xterm gaps", xterm, full_gaps, gaps, 25 * 15, {"\x1b[50X"}, {}},
      {"bbs gaps", bbs, full_gaps, gaps, 25 * 60, {}, {"X"}},
      // Wider than the screen: nothing may colour the cells beyond it.
      {"wide clear", wide, {}, blue_clear, 25 * 20, {"\x1b[0m\x1b[H\x1b[2J", "\x1b[80X"}, {"\x1b[K"}},
      {"wide line ends", wide, full_ends, ends, 25 * 15, {"\x1b[60X"}, {"\x1b[K"}},
      {"blinking blanks", xterm, {}, blinking, 2200, {}, {"\x1b[K", "X"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    TerminalView view(c.o);
    ModelTerminal term(c.o);
    // The earlier picture goes through the same view and terminal, so the bytes measured below are
    // the change alone and not a full paint.
    if (c.from) {
      TextScreen before;
      c.from(before);
      term.feed(view.render(before));
    }
    TextScreen screen;
    c.to(screen);
    const std::string bytes = view.render(screen);
    term.feed(bytes);
    expect_mirrors(term, screen, c.o, c.name);
    EXPECT_LE(bytes.size(), c.most) << c.name;
    for (const char* seq : c.sent) EXPECT_NE(bytes.find(seq), std::string::npos) << c.name << ": " << seq;
    for (const char* seq : c.not_sent) EXPECT_EQ(bytes.find(seq), std::string::npos) << c.name << ": " << seq;
  }
}

// Each string starts with a reset, so the result does not depend on the colours sent before.
// Bright red, 12, shows the three ways: 91 where bright has codes of its own, 1 with 31 on a BBS
// terminal, and 255, 85, 85 in 24-bit colour.
TEST(TerminalView, SgrForAttribute) {
  const ViewOptions plain = options(Encoding::utf8, false, false, true);
  const ViewOptions bbs = options(Encoding::cp437, false, true, true);
  const ViewOptions rgb = options(Encoding::utf8, true, false, true);
  struct Case {
    int fg, bg;
    // Refers to one of the three options above, which therefore have to be declared before the
    // table and outlive it.
    const ViewOptions& o;
    const char* sgr;
  };
  // clang-format off
  const Case cases[] = {
      {7, 0, plain, "0;37;40"},
      {1, 4, plain, "0;34;41"},  // DOS blue on DOS red
      {3, 6, plain, "0;36;43"},  // cyan on brown
      {15, 0, plain, "0;97;40"},
      {12, 1, plain, "0;91;44"},
      {8, 7, plain, "0;90;47"},
      {20, 0, plain, "0;5;31;40"},  // 16-31 blink
      {30, 9, plain, "0;5;93;44"},  // backgrounds 8-15 show as 0-7
      {15, 0, bbs, "0;1;37;40"},
      {9, 2, bbs, "0;1;34;42"},
      {6, 0, bbs, "0;33;40"},
      {28, 5, bbs, "0;1;5;31;45"},
      {7, 0, rgb, "0;38;2;170;170;170;48;2;0;0;0"},
      {6, 1, rgb, "0;38;2;170;85;0;48;2;0;0;170"},
      {14, 4, rgb, "0;38;2;255;255;85;48;2;170;0;0"},
      {17, 3, rgb, "0;5;38;2;0;0;170;48;2;0;170;170"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(sgr_for(make_attr(c.fg, c.bg), c.o).view(), c.sgr) << c.fg << " on " << c.bg;
  }
}

// The terminal's name decides first: a BBS name gives CP437 even under a UTF-8 locale, and upper
// or lower case makes no difference. For other names the locale decides, LC_ALL before LC_CTYPE
// before LANG, an empty value being passed over. "ansible" is there to show that beginning with
// "ansi" is not enough.
TEST(TerminalView, OptionsFromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    Encoding encoding;
    bool truecolor, bbs, last_cell_scrolls;
    Erase erase;
  };
  // clang-format off
  const Case cases[] = {
      {{{"TERM", "xterm-256color"}, {"LANG", "en_US.UTF-8"}}, Encoding::utf8, false, false, false, Erase::full},
      {{{"TERM", "xterm"}, {"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}},
       Encoding::cp437,
       false,
       false,
       false,
       Erase::full},
      {{{"TERM", "xterm"}, {"LC_ALL", ""}, {"LC_CTYPE", "de_DE.utf8@euro"}},
       Encoding::utf8,
       false,
       false,
       false,
       Erase::full},
      {{{"TERM", "screen.xterm-256color"}, {"LC_CTYPE", "C.utf8"}, {"COLORTERM", "truecolor"}},
       Encoding::utf8,
       true,
       false,
       false,
       Erase::none},
      {{{"TERM", "tmux-256color"}, {"LANG", "en_GB.ISO-8859-1"}, {"COLORTERM", "24bit"}},
       Encoding::cp437,
       true,
       false,
       false,
       Erase::full},
      {{{"TERM", "syncterm"}, {"LANG", "en_US.UTF-8"}}, Encoding::cp437, false, true, true, Erase::ansi_sys},
      {{{"TERM", "ansi-bbs"}}, Encoding::cp437, false, true, true, Erase::ansi_sys},
      {{{"TERM", "pc3"}, {"LANG", "C.UTF-8"}}, Encoding::cp437, false, true, true, Erase::ansi_sys},
      {{{"TERM", "ansi"}}, Encoding::cp437, false, true, true, Erase::ansi_sys},
      {{{"TERM", "pcansi-25"}, {"COLORTERM", "truecolor"}}, Encoding::cp437, true, true, true, Erase::ansi_sys},
      {{{"TERM", "ansible"}, {"LANG", "C.UTF-8"}}, Encoding::utf8, false, false, true, Erase::none},
      // As a telnet terminal-type exchange may deliver them.
      {{{"TERM", "ANSI"}, {"LANG", "C.UTF-8"}}, Encoding::cp437, false, true, true, Erase::ansi_sys},
      {{{"TERM", "SYNCTERM"}, {"LANG", "C.UTF-8"}}, Encoding::cp437, false, true, true, Erase::ansi_sys},
      {{{"TERM", "Ansi-BBS"}, {"LANG", "C.UTF-8"}}, Encoding::cp437, false, true, true, Erase::ansi_sys},
      {{{"TERM", "XTERM-256COLOR"}, {"LANG", "C.UTF-8"}}, Encoding::utf8, false, false, false, Erase::full},
      {{{"TERM", "linux"}}, Encoding::cp437, false, false, false, Erase::full},
      {{{"TERM", "putty-256color"}, {"LANG", "C.UTF-8"}}, Encoding::utf8, false, false, false, Erase::full},
      {{{"TERM", "screen-256color"}, {"LANG", "C.UTF-8"}}, Encoding::utf8, false, false, false, Erase::none},
      {{{"LANG", "C.UTF-8"}}, Encoding::utf8, false, false, true, Erase::none},
      {{}, Encoding::cp437, false, false, true, Erase::none},
  };
  // clang-format on
  for (const Case& c : cases) {
    const ViewOptions o = view_options_from_env([&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      // A null pointer for an unset name, as getenv gives it, keeps unset apart from set but
      // empty. The returned pointer stays good because the map outlives the call.
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    const std::string term = c.env.count("TERM") ? c.env.at("TERM") : "(unset)";
    EXPECT_EQ(o.encoding, c.encoding) << term;
    EXPECT_EQ(o.truecolor, c.truecolor) << term;
    EXPECT_EQ(o.bbs, c.bbs) << term;
    EXPECT_EQ(o.last_cell_scrolls, c.last_cell_scrolls) << term;
    EXPECT_EQ(o.erase, c.erase) << term;
  }
}

TEST(TerminalView, RestoreHandsTheTerminalBack) {
  struct Case {
    int term_rows;
    int row, col;
    // Position and scroll count are the terminal's, so with 24 rows screen row 25 ends as row 24.
    int end_row, end_col, scrolls;
  };
  // clang-format off
  const Case cases[] = {
      {25, 10, 5, 10, 5, 0},
      {25, 7, kPendingWrap, 8, 1, 0},    // after a full row the shell starts on the next
      {25, 25, kPendingWrap, 25, 1, 1},  // ... which on the last row means a scroll
      {40, 25, kPendingWrap, 26, 1, 0},
      {25, 25, 1, 25, 1, 0},
      // A row short: the terminal shows rows 1-24, or 2-25 with the cursor on 25.
      {24, 10, 5, 10, 5, 0},
      {24, 25, 5, 24, 5, 0},
      {24, 25, kPendingWrap, 24, 1, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    const ViewOptions o = options(Encoding::utf8, false, false, true, c.term_rows, kCols);
    TextScreen screen;
    screen.set_color(14, 1);
    screen.set_cursor_shape(CursorShape::block);
    // Set after the colour and shape, so that restore has all three to undo: a colour, a block
    // cursor and a place.
    screen.set_cursor(c.row, c.col);
    TerminalView view(o);
    ModelTerminal term(o);
    // The first paint gives the terminal a defined cursor and a coloured state; restore is tested
    // as the step that follows it.
    term.feed(view.render(screen));
    term.feed(view.restore(screen));
    EXPECT_TRUE(term.faults.empty()) << term.faults.front();
    EXPECT_EQ(term.row(), c.end_row) << c.row << "," << c.col;
    EXPECT_EQ(term.col(), c.end_col) << c.row << "," << c.col;
    // One scroll is allowed only where the cursor stood past the end of the last row, since a line
    // feed there has no row left to move to.
    EXPECT_EQ(term.scrolls, c.scrolls) << c.row << "," << c.col;
    EXPECT_TRUE(term.visible());
    // Shape 0 hands the choice back to the terminal, and with the colours reset below, the shell's
    // output looks as it did before.
    EXPECT_EQ(term.shape(), 0);
    EXPECT_EQ(term.attr(), ModelTerminal::kDefault);
  }
}

}  // namespace
}  // namespace krv
