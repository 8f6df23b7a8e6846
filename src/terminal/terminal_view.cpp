#include "terminal/terminal_view.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "screen/colours.h"
#include "screen/cp437.h"
#include "terminal/term_names.h"

namespace krv {
namespace {

struct Rgb {
  int r, g, b;
};
constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// What a CP437 terminal is sent for the codes that are control bytes on the
// wire (0-31, 127). SyncTERM's CTerm shows most of 0-31 as glyphs, but NUL,
// BEL, BS, HT, LF, CR and ESC act, DEL is dropped by many, a BBS or telnet
// hop in between may eat any of them, and its "doorway" escape (NUL before
// the code) is SyncTERM's alone. So every one of them goes out as the
// printable CP437 character that looks most like its glyph.
constexpr std::array<std::uint8_t, 32> kLookAlike = {
    ' ',  'O',  0xFE, 'v',  0xFE, '*',  '*',  0xF9,  // blank smileys heart diamond club spade bullet
    0xDB, 'o',  0xDB, 0xE5, 'Q',  'd',  'd',  '*',   // inverse bullet, circles, male, female, notes, sun
    '>',  '<',  0xB3, '!',  'P',  'S',  0xDC, 0xB3,  // triangles, up-down arrow, !!, pilcrow, section, bar
    '^',  'v',  '>',  '<',  0xC0, '-',  '^',  'v',   // arrows, right angle, left-right arrow, triangles
};
constexpr std::uint8_t kHouseLookAlike = '^';  // code 127

// Terminal families that keep the cursor in the last column after writing it
// (terminfo's xenl), so their bottom-right cell can be written without a scroll.
constexpr std::array<std::string_view, 14> kPendingWrapTerms = {
    "xterm", "screen", "tmux", "rxvt", "linux", "vt100", "vt102",
    "vt220", "putty", "alacritty", "kitty", "foot", "wezterm", "st"};

bool bright_is_bold(const ViewOptions& o) { return o.bbs && !o.truecolor; }

std::string rgb_param(int base, int colour) {
  const Rgb& c = kVgaPalette[colour];
  return std::to_string(base) + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
         std::to_string(c.b);
}

std::string fg_param(int fg, const ViewOptions& o) {
  if (o.truecolor) return rgb_param(38, fg);
  if (fg < 8 || bright_is_bold(o)) return std::to_string(30 + ansi_colour(fg));
  return std::to_string(90 + ansi_colour(fg));
}

std::string bg_param(int bg, const ViewOptions& o) {
  if (o.truecolor) return rgb_param(48, bg);
  return std::to_string(40 + ansi_colour(bg));
}

void add_param(std::string& params, std::string_view p) {
  if (!params.empty()) params += ';';
  params += p;
}

// The SGR parameters that take the terminal from attribute `from` to `to`:
// only what differs, or a full set from SGR 0 when something must be switched
// off (bold and blink off are not known to every BBS terminal; SGR 0 is).
std::string sgr_change(std::uint8_t from, std::uint8_t to, const ViewOptions& o) {
  const bool bold_from = bright_is_bold(o) && attr_fg(from) >= 8;
  const bool bold_to = bright_is_bold(o) && attr_fg(to) >= 8;
  if ((bold_from && !bold_to) || (attr_blink(from) && !attr_blink(to))) return sgr_for(to, o);
  std::string params;
  if (bold_to && !bold_from) add_param(params, "1");
  if (attr_blink(to) && !attr_blink(from)) add_param(params, "5");
  const std::string fg = fg_param(attr_fg(to), o);
  if (fg != fg_param(attr_fg(from), o)) add_param(params, fg);
  if (attr_bg(to) != attr_bg(from)) add_param(params, bg_param(attr_bg(to), o));
  const std::string full = sgr_for(to, o);
  return params.size() < full.size() ? params : full;
}

std::string csi_n(int n, char final) {
  return n == 1 ? std::string("\x1b[") + final : "\x1b[" + std::to_string(n) + final;
}

// Cursor position, in its shortened forms where a parameter is 1.
std::string cup(int row, int col) {
  if (col == 1) return row == 1 ? "\x1b[H" : "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

const std::string& shorter(const std::string& a, const std::string& b) { return b.size() < a.size() ? b : a; }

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
  return o;
}

std::string sgr_for(std::uint8_t attr, const ViewOptions& o) {
  std::string params = "0";
  if (bright_is_bold(o) && attr_fg(attr) >= 8) add_param(params, "1");
  if (attr_blink(attr)) add_param(params, "5");
  add_param(params, fg_param(attr_fg(attr), o));
  add_param(params, bg_param(attr_bg(attr), o));
  return params;
}

TerminalView::TerminalView(ViewOptions o) : o_(o) {
  for (int c = 0; c < 256; ++c) {
    std::string& g = glyph_[c];
    if (o_.encoding == Encoding::utf8) {
      append_utf8(g, cp437_to_unicode(static_cast<std::uint8_t>(c)));
    } else if (c < 32) {
      g = static_cast<char>(kLookAlike[c]);
    } else {
      g = static_cast<char>(c == 127 ? kHouseLookAlike : c);
    }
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

bool TerminalView::paintable(int row, int col) const {
  if (row > o_.term_rows || col > o_.term_cols) return false;
  return !(o_.last_cell_scrolls && row == o_.term_rows && col == o_.term_cols);
}

bool TerminalView::shown_as(int row, int col, const Cell& c) const {
  const int i = (row - 1) * kCols + (col - 1);
  return known_[i] && shown_[i] == c;
}

std::string TerminalView::move_to(int row, int col) const {
  const std::string absolute = cup(row, col);
  if (row_ == kUnknown) return absolute;
  std::string vertical;
  if (row > row_) vertical = csi_n(row - row_, 'B');
  if (row < row_) vertical = csi_n(row_ - row, 'A');
  std::string horizontal;
  if (col > col_) horizontal = csi_n(col - col_, 'C');
  if (col < col_) horizontal = csi_n(col_ - col, 'D');
  if (col == 1 && col_ != 1) horizontal = "\r";
  if (col > 1 && col != col_) horizontal = shorter(horizontal, "\r" + csi_n(col - 1, 'C'));
  std::string relative = vertical + horizontal;
  // CR LF reaches column 1 of the next rows whether or not the tty turns LF
  // into CR LF on output; a lone LF would depend on that.
  if (col == 1 && row > row_ && row - row_ <= 2) {
    std::string crlf = "\r";
    for (int r = row_; r < row; ++r) crlf += "\n";
    relative = shorter(relative, crlf);
  }
  return shorter(absolute, relative);
}

void TerminalView::set_attr(std::string& out, std::uint8_t attr) {
  if (attr_ == attr) return;
  out += "\x1b[";
  out += attr_ == kUnknown ? sgr_for(attr, o_) : sgr_change(static_cast<std::uint8_t>(attr_), attr, o_);
  out += 'm';
  attr_ = attr;
}

void TerminalView::write_cell(std::string& out, int row, int col, const Cell& c) {
  set_attr(out, c.attr);
  out += glyph_[c.ch];
  const int i = (row - 1) * kCols + (col - 1);
  shown_[i] = c;
  known_.set(i);
  // After the terminal's last column some terminals wrap at once, others wait
  // for the next character: the cursor is anywhere until it is placed again.
  if (++col_ > o_.term_cols) row_ = col_ = kUnknown;
}

void TerminalView::show_cursor(std::string& out, const TextScreen& screen) {
  if (screen.cursor_shape() == CursorShape::hidden) {
    if (visible_ != 0) out += "\x1b[?25l";
    visible_ = 0;
    return;
  }
  // Just after column 80 the cursor shows on column 80, as it cannot leave the screen.
  const int row = screen.row(), col = std::min(screen.col(), kCols);
  if (row_ != row || col_ != col) {
    out += move_to(row, col);
    row_ = row;
    col_ = col;
  }
  // DECSCUSR 3 and 1: blinking underline and block, like the PC's cursor.
  const int shape = screen.cursor_shape() == CursorShape::underline ? 3 : 1;
  if (shape_ != shape) out += "\x1b[" + std::to_string(shape) + " q";
  shape_ = shape;
  if (visible_ != 1) out += "\x1b[?25h";
  visible_ = 1;
}

std::string TerminalView::render(const TextScreen& screen) {
  std::string out;
  if (repaint_) {
    // SGR 0 first so the clear uses the terminal's own colours; no cell is
    // taken to show anything until it is painted.
    out = "\x1b[0m\x1b[H\x1b[2J";
    row_ = col_ = 1;
    attr_ = kUnknown;
    known_.reset();
    repaint_ = false;
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = screen.at(r, c);
      if (!paintable(r, c) || shown_as(r, c, cell)) continue;
      if (row_ != r || col_ != c) {
        const std::string move = move_to(r, c);
        // Writing the few unchanged cells in between again can be shorter
        // than moving over them, when they are in the current attribute.
        bool rewrite = row_ == r && col_ < c;
        std::size_t cost = 0;
        for (int k = col_; rewrite && k < c; ++k) {
          const Cell& between = screen.at(r, k);
          cost += glyph_[between.ch].size();
          rewrite = between.attr == attr_ && cost < move.size();
        }
        if (rewrite) {
          for (int k = col_; k < c; ++k) write_cell(out, r, k, screen.at(r, k));
        } else {
          out += move;
          row_ = r;
          col_ = c;
        }
      }
      write_cell(out, r, c, cell);
    }
  }
  show_cursor(out, screen);
  return out;
}

std::string TerminalView::restore(const TextScreen& screen) const {
  std::string out(kResetAttributes);
  if (screen.col() == kPendingWrap) {
    out += cup(screen.row(), kCols) + "\r\n";
  } else {
    out += cup(screen.row(), screen.col());
  }
  out += kCursorBack;
  return out;
}

}  // namespace krv
