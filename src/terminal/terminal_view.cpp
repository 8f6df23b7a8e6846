#include "terminal/terminal_view.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "screen/colours.h"
#include "screen/cp437.h"
#include "terminal/sgr.h"
#include "terminal/term_names.h"

namespace krv {
namespace {

// What a CP437 terminal is sent for the codes that are control bytes on the
// wire (0-31, 127). SyncTERM's CTerm shows most of 0-31 as glyphs, but NUL,
// BEL, BS, HT, LF, CR and ESC act, DEL is dropped by many, a BBS or telnet
// hop in between may eat any of them, and its "doorway" escape (NUL before
// the code) is SyncTERM's alone. So every one of them goes out as the
// printable CP437 character that looks most like its glyph.
// clang-format off
constexpr std::array<std::uint8_t, 32> kLookAlike = {
    ' ',  'O', 0xFE, 'v',  0xFE, '*', '*',  0xF9,  // blank smileys heart diamond club spade bullet
    0xDB, 'o', 0xDB, 0xE5, 'Q',  'd', 'd',  '*',   // inverse bullet, circles, male, female, notes, sun
    '>',  '<', 0xB3, '!',  'P',  'S', 0xDC, 0xB3,  // triangles, up-down arrow, !!, pilcrow, section, bar
    '^',  'v', '>',  '<',  0xC0, '-', '^',  'v',   // arrows, right angle, left-right arrow, triangles
};
// clang-format on
constexpr std::uint8_t kHouseLookAlike = '^';  // code 127

// Terminal families that keep the cursor in the last column after writing it
// (terminfo's xenl), so their bottom-right cell can be written without a scroll.
// clang-format off
constexpr std::array<std::string_view, 14> kPendingWrapTerms = {"xterm", "screen", "tmux",    "rxvt",  "linux",
                                                                "vt100", "vt102",  "vt220",   "putty", "alacritty",
                                                                "kitty", "foot",   "wezterm", "st"};
// clang-format on

// Terminal families known to erase in the current background colour (bce)
// and to have ECH. GNU screen is left out: it erases in the default colours
// unless told otherwise, and tmux is told from it by its own TERM.
constexpr std::array<std::string_view, 5> kFullEraseTerms = {"xterm", "tmux", "linux", "putty", "rxvt"};

Seq csi_n(int n, char final) {
  Seq s("\x1b[");
  if (n != 1) s.add(n);
  return s += final;
}

// Cursor position, in its shortened forms where a parameter is 1.
Seq cup(int row, int col) {
  Seq s("\x1b[");
  if (col == 1) {
    if (row != 1) s.add(row);
  } else {
    s.add(row) += ';';
    s.add(col);
  }
  return s += 'H';
}

const Seq& shorter(const Seq& a, const Seq& b) { return b.size() < a.size() ? b : a; }

// DECSCUSR: the cursor's shape (0 the terminal's default, 1 a blinking block,
// 3 a blinking underline, ...).
Seq cursor_shape(int shape) { return Seq("\x1b[").add(shape) += " q"; }

}  // namespace

ViewOptions view_options_from_env(const EnvLookup& get) {
  auto lookup = [&](const char* name) -> std::string_view {
    const char* v = get ? get(name) : std::getenv(name);
    return v ? v : "";
  };
  const std::string_view term = lookup("TERM");
  const std::string_view colorterm = lookup("COLORTERM");
  ViewOptions o;
  o.bbs = is_bbs_term(term);
  o.encoding = !o.bbs && locale_is_utf8(get) ? Encoding::utf8 : Encoding::cp437;
  o.truecolor = colorterm == "truecolor" || colorterm == "24bit";
  o.last_cell_scrolls = std::none_of(kPendingWrapTerms.begin(), kPendingWrapTerms.end(),
                                     [&](std::string_view t) { return term_in_family(term, t); });
  // A BBS caller's terminal is of the ANSI.SYS kind: it clears the screen and
  // the rest of a line in the current attribute, and knows little more.
  if (o.bbs) {
    o.erase = Erase::ansi_sys;
  } else if (std::any_of(kFullEraseTerms.begin(), kFullEraseTerms.end(),
                         [&](std::string_view t) { return term_in_family(term, t); })) {
    o.erase = Erase::full;
  }
  return o;
}

TerminalView::TerminalView(ViewOptions o) : o_(o) {
  for (int c = 0; c < 256; ++c) {
    std::string g;
    if (o_.encoding == Encoding::utf8) {
      append_utf8(g, cp437_to_unicode(static_cast<std::uint8_t>(c)));
    } else if (c < 32) {
      g = static_cast<char>(kLookAlike[c]);
    } else {
      g = static_cast<char>(c == 127 ? kHouseLookAlike : c);
    }
    Glyph& glyph = glyph_[c];
    glyph.size = static_cast<std::uint8_t>(std::min(g.size(), glyph.bytes.size()));
    std::copy_n(g.begin(), glyph.size, glyph.bytes.begin());
  }
}

void TerminalView::invalidate(int term_rows, int term_cols) {
  o_.term_rows = term_rows;
  o_.term_cols = term_cols;
  repaint_ = true;
  // The cursor's look is sent again as well: whoever had the terminal in
  // between may have changed it.
  visible_ = shape_ = kUnknown;
}

int TerminalView::window_top(const TextScreen& screen) const {
  if (o_.term_rows >= kRows) return 0;
  return std::clamp(screen.row() - o_.term_rows, 0, kRows - o_.term_rows);
}

bool TerminalView::paintable(int row, int col) const {
  const int term_row = row - top_;
  if (term_row < 1 || term_row > o_.term_rows || col > o_.term_cols) return false;
  return !(o_.last_cell_scrolls && term_row == o_.term_rows && col == o_.term_cols);
}

bool TerminalView::shown_as(int row, int col, const Cell& c) const {
  const int i = (row - 1) * kCols + (col - 1);
  return s_.known[i] && s_.cells[i] == c;
}

Seq TerminalView::move_to(int row, int col) const {
  const Seq absolute = cup(row - top_, col);
  if (s_.row == kUnknown) return absolute;
  Seq relative;
  if (row > s_.row) relative = csi_n(row - s_.row, 'B');
  if (row < s_.row) relative = csi_n(s_.row - row, 'A');
  if (col == 1 && s_.col != 1) {
    relative += '\r';
  } else if (col != s_.col) {
    const Seq across = col > s_.col ? csi_n(col - s_.col, 'C') : csi_n(s_.col - col, 'D');
    Seq from_column_1("\r");
    from_column_1 += csi_n(col - 1, 'C');
    relative += col > 1 && from_column_1.size() < across.size() ? from_column_1 : across;
  }
  // CR LF reaches column 1 of the next rows whether or not the tty turns LF
  // into CR LF on output; a lone LF would depend on that.
  if (col == 1 && row > s_.row && row - s_.row <= 2) {
    Seq crlf("\r");
    for (int r = s_.row; r < row; ++r) crlf += '\n';
    relative = shorter(relative, crlf);
  }
  return shorter(absolute, relative);
}

void TerminalView::set_attr(std::string& out, std::uint8_t attr) {
  if (s_.attr == attr) return;
  out += "\x1b[";
  if (s_.attr == kUnknown) {
    out += sgr_for(attr, o_).view();
  } else {
    SgrChange& memo = sgr_changes_[(static_cast<unsigned>(s_.attr) * 31 + attr) % sgr_changes_.size()];
    if (memo.from != s_.attr || memo.to != attr)
      memo = {s_.attr, attr, sgr_change(static_cast<std::uint8_t>(s_.attr), attr, o_)};
    out += memo.params.view();
  }
  out += 'm';
  s_.attr = attr;
}

void TerminalView::write_cell(std::string& out, int row, int col, const Cell& c) {
  set_attr(out, c.attr);
  out += glyph_[c.ch].view();
  const int i = (row - 1) * kCols + (col - 1);
  s_.cells[i] = c;
  s_.known[i] = true;
  // After the terminal's last column some terminals wrap at once, others wait
  // for the next character: the cursor is anywhere until it is placed again.
  if (++s_.col > o_.term_cols) s_.row = s_.col = kUnknown;
}

void TerminalView::show_cursor(std::string& out, const TextScreen& screen) {
  if (screen.cursor_shape() == CursorShape::hidden) {
    if (visible_ != 0) out += "\x1b[?25l";
    visible_ = 0;
    return;
  }
  // Just after column 80 the cursor shows on column 80, as it cannot leave the screen.
  const int row = screen.row(), col = std::min(screen.col(), kCols);
  if (s_.row != row || s_.col != col) {
    out += move_to(row, col);
    s_.row = row;
    s_.col = col;
  }
  // DECSCUSR 3 and 1: blinking underline and block, like the PC's cursor.
  const int shape = screen.cursor_shape() == CursorShape::underline ? 3 : 1;
  if (shape_ != shape) out += cursor_shape(shape).view();
  shape_ = shape;
  if (visible_ != 1) out += "\x1b[?25h";
  visible_ = 1;
}

bool TerminalView::erasable(const Cell& c) const {
  // An erased cell takes the background and foreground but neither blink nor
  // bold; a blank that needs either is written.
  return c.ch == ' ' && !attr_blink(c.attr) && !(bright_is_bold(o_) && attr_fg(c.attr) >= 8);
}

void TerminalView::clear_in(std::string& out, std::uint8_t attr) {
  set_attr(out, attr);
  // ANSI.SYS homes the cursor on a clear, others leave it: home it first.
  out += "\x1b[H\x1b[2J";
  s_.row = 1 + top_;
  s_.col = 1;
  s_.cells.fill(Cell{' ', attr});
  s_.known.fill(true);
}

// The colour to clear the whole terminal in: the commonest blank of the
// screen, where the terminal clears in a colour and has nothing outside our
// 80x25 that the clear would paint.
std::optional<std::uint8_t> TerminalView::clear_colour(const TextScreen& screen) const {
  if (o_.erase == Erase::none || o_.term_rows != kRows || o_.term_cols != kCols) return std::nullopt;
  std::array<int, 256> count{};
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (const Cell& cell = screen.at(r, c); erasable(cell)) ++count[cell.attr];
  const auto best = std::max_element(count.begin(), count.end());
  if (*best == 0) return std::nullopt;
  return static_cast<std::uint8_t>(best - count.begin());
}

bool TerminalView::row_shown(const TextScreen& screen, int r) const {
  const auto first = static_cast<std::size_t>((r - 1) * kCols);
  const auto known = s_.known.begin() + first;
  return std::find(known, known + kCols, false) == known + kCols &&
         std::equal(&screen.at(r, 1), &screen.at(r, 1) + kCols, s_.cells.begin() + first);
}

void TerminalView::paint_row(std::string& out, const TextScreen& screen, int r) {
  if (row_shown(screen, r)) return;
  // Erase to end of line reaches the terminal's last column, which must be ours.
  const bool line_erase = o_.erase != Erase::none && o_.term_cols == kCols;
  for (int c = 1; c <= kCols; ++c) {
    const Cell& cell = screen.at(r, c);
    if (!paintable(r, c) || shown_as(r, c, cell)) continue;
    // The blanks of one attribute from here on, and how many must change.
    int end = c, changed = 0;
    if (o_.erase != Erase::none && erasable(cell)) {
      while (end <= kCols && screen.at(r, end) == cell) {
        if (!shown_as(r, end, cell)) ++changed;
        ++end;
      }
      --end;
    }
    const bool to_line_end = line_erase && end == kCols && changed > 3;
    const int n = end - c + 1;
    // Erase characters leaves the cursor where it was; skipping the run after
    // it costs a cursor move that writing the blanks would not.
    const bool characters = !to_line_end && o_.erase == Erase::full && n > 1 &&
                            csi_n(n, 'X').size() + (end < kCols ? csi_n(n, 'C').size() : 0) < std::size_t(changed);
    if (s_.row != r || s_.col != c) {
      const Seq move = move_to(r, c);
      // Writing the few unchanged cells in between again can be shorter
      // than moving over them, when they are in the current attribute.
      bool rewrite = s_.row == r && s_.col < c;
      std::size_t cost = 0;
      for (int k = s_.col; rewrite && k < c; ++k) {
        const Cell& between = screen.at(r, k);
        cost += glyph_[between.ch].size;
        rewrite = between.attr == s_.attr && cost < move.size();
      }
      if (rewrite) {
        for (int k = s_.col; k < c; ++k) write_cell(out, r, k, screen.at(r, k));
      } else {
        out += move.view();
        s_.row = r;
        s_.col = c;
      }
    }
    if (to_line_end || characters) {
      set_attr(out, cell.attr);
      if (to_line_end) {
        out += "\x1b[K";
      } else {
        out += csi_n(n, 'X').view();
      }
      for (int k = c; k <= end; ++k) {
        const int i = (r - 1) * kCols + (k - 1);
        s_.cells[i] = cell;
        s_.known[i] = true;
      }
      c = end;
      continue;
    }
    write_cell(out, r, c, cell);
  }
}

void TerminalView::paint_cells(std::string& out, const TextScreen& screen, std::size_t limit) {
  for (int r = 1; r <= kRows && out.size() < limit; ++r) paint_row(out, screen, r);
}

// `out` painted the screen from what the terminal showed; painting it from
// `from` after a clear in `attr` replaces it when that is shorter.
void TerminalView::paint_if_shorter_cleared(std::string& out, const TextScreen& screen, const Shown& from,
                                            std::uint8_t attr) {
  const Shown painted = s_;
  s_ = from;
  std::string cleared;
  cleared.reserve(out.size());
  clear_in(cleared, attr);
  // Output only grows: once it is as long as `out`, the rest is not painted.
  paint_cells(cleared, screen, out.size());
  if (cleared.size() < out.size()) {
    out = std::move(cleared);
  } else {
    s_ = painted;
  }
}

std::string TerminalView::render(const TextScreen& screen) {
  std::string out;
  // A terminal a row short shows the rows that hold the cursor, all painted
  // again when they shift.
  if (const int top = window_top(screen); top != top_) {
    top_ = top;
    repaint_ = true;
  }
  if (repaint_) {
    repaint_ = false;
    // SGR 0 first so the clear uses the terminal's own colours; no cell is
    // taken to show anything until it is painted. Or a clear in the screen's
    // commonest blank, when that comes out shorter.
    s_.attr = kUnknown;
    const Shown before = s_;
    out.reserve(2 * kRows * kCols);
    out = "\x1b[0m\x1b[H\x1b[2J";
    s_.row = 1 + top_;
    s_.col = 1;
    s_.known.fill(false);
    paint_cells(out, screen);
    if (const auto clear = clear_colour(screen)) paint_if_shorter_cleared(out, screen, before, *clear);
  } else {
    int changed = 0;
    for (int r = 1; r <= kRows; ++r)
      if (!row_shown(screen, r))
        for (int c = 1; c <= kCols; ++c) changed += !shown_as(r, c, screen.at(r, c));
    out.reserve(2 * static_cast<std::size_t>(changed));
    // A change of most of the screen may cost less from a clear screen.
    const Shown before = s_;
    paint_cells(out, screen);
    if (changed >= kRows * kCols / 4)
      if (const auto clear = clear_colour(screen)) paint_if_shorter_cleared(out, screen, before, *clear);
  }
  show_cursor(out, screen);
  return out;
}

std::string TerminalView::restore(const TextScreen& screen, std::optional<int> start_shape) const {
  std::string out(kResetAttributes);
  if (screen.col() == kPendingWrap) {
    out += cup(screen.row() - top_, kCols).view();
    out += "\r\n";
  } else {
    out += cup(screen.row() - top_, screen.col()).view();
  }
  if (start_shape && *start_shape >= 0 && *start_shape <= 6) {
    out += cursor_shape(*start_shape).view();
    out += "\x1b[?25h";
  } else {
    out += kCursorBack;
  }
  return out;
}

}  // namespace krv
