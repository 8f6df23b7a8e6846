// The terminal view: mirrors the TextScreen on the real terminal. It does no
// I/O; it works out the bytes that bring the terminal from what it showed at
// the last render to what the screen holds now, and the caller writes them in
// one write.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "screen/text_screen.h"
#include "terminal/seq.h"

namespace krv {

enum class Encoding { utf8, cp437 };

// Which erase sequences the terminal honours in the current background colour
// (background colour erase), so a run of blanks can be sent as one sequence.
enum class Erase {
  none,      // unknown: blanks are written out
  ansi_sys,  // clear screen (CSI 2J) and erase to end of line (CSI K), as ANSI.SYS knew them
  full,      // those and erase characters (CSI n X): xterm, tmux, the Linux console, PuTTY, rxvt
};

struct ViewOptions {
  Encoding encoding = Encoding::utf8;
  bool truecolor = false;         // COLORTERM=truecolor/24bit: the exact VGA palette as 24-bit colour
  bool bbs = false;               // a CP437 BBS terminal: bright foreground as SGR 1 (elsewhere 90-97)
  bool last_cell_scrolls = true;  // the terminal scrolls when its bottom-right cell is written: never write it
  // The real terminal's size; the screen shows in its top-left 80x25. A
  // terminal with fewer rows shows as many of them as it has, those that hold
  // the cursor (80x24: rows 1-24, or 2-25 while the cursor is on row 25).
  int term_rows = kRows, term_cols = kCols;
  Erase erase = Erase::none;
};

// Decides the options from the environment: `get` looks a variable up and
// gives nullptr when it is not set (std::getenv by default). Reads TERM,
// COLORTERM and the first set of LC_ALL, LC_CTYPE, LANG. The terminal size is
// left at 80x25 for the caller to fill in.
using EnvLookup = std::function<const char*(const char*)>;
ViewOptions view_options_from_env(const EnvLookup& get = {});

class TerminalView {
 public:
  explicit TerminalView(ViewOptions o);

  // Bytes that bring the terminal from what it showed at the last render to
  // `screen`: only changed cells, SGR only when the attribute changes, the
  // cheapest cursor move, runs of blanks as erase sequences where the terminal
  // has them and they are shorter, a clear in a background colour where that
  // is shorter than the cells it replaces, then the visible cursor (hidden, or
  // at the screen's cursor with its shape), changed only when needed. "" when
  // nothing changed.
  std::string render(const TextScreen& screen);

  // Forgets what the terminal shows (a resize, or before the first paint): the
  // next render clears the whole terminal and repaints every cell.
  void invalidate(int term_rows, int term_cols);

  // Bytes that hand the terminal back: attributes reset, the cursor shown with
  // its start shape, placed at the screen's cursor (after a full row, at the
  // start of the next one) so the shell goes on below. The start shape is
  // `start_shape` (DECSCUSR 0-6) where the terminal reported it, else the
  // terminal's default (DECSCUSR 0).
  std::string restore(const TextScreen& screen, std::optional<int> start_shape = std::nullopt) const;

  // What every hand-back sends, the fatal-signal one included: the attributes
  // reset, and the cursor with its start shape (DECSCUSR 0), shown.
  static constexpr std::string_view kResetAttributes = "\x1b[0m";
  static constexpr std::string_view kCursorBack = "\x1b[0 q\x1b[?25h";

  static std::string bell() { return "\a"; }

  const ViewOptions& options() const { return o_; }

 private:
  static constexpr int kUnknown = -1;

  // What the terminal shows, as far as we know: copied to try one way of
  // painting against another.
  struct Shown {
    std::array<Cell, kRows * kCols> cells{};
    std::array<bool, kRows * kCols> known{};  // the terminal shows cells[i] at cell i
    int row = kUnknown, col = kUnknown;       // the terminal's cursor
    int attr = kUnknown;                      // the terminal's current attribute
  };

  Seq move_to(int row, int col) const;
  void write_cell(std::string& out, int row, int col, const Cell& c);
  void set_attr(std::string& out, std::uint8_t attr);
  void show_cursor(std::string& out, const TextScreen& screen);
  // The screen row shown on the terminal's first row, less 1: 0 unless the
  // terminal has fewer rows than the screen.
  int window_top(const TextScreen& screen) const;
  bool paintable(int row, int col) const;
  bool shown_as(int row, int col, const Cell& c) const;
  // Whether the terminal shows the whole row as the screen has it.
  bool row_shown(const TextScreen& screen, int row) const;
  bool erasable(const Cell& c) const;
  void paint_row(std::string& out, const TextScreen& screen, int row);
  // Stops once `out` holds `limit` bytes or more: a paint that long is not wanted.
  void paint_cells(std::string& out, const TextScreen& screen, std::size_t limit = std::string::npos);
  void clear_in(std::string& out, std::uint8_t attr);
  void paint_if_shorter_cleared(std::string& out, const TextScreen& screen, const Shown& from, std::uint8_t attr);
  std::optional<std::uint8_t> clear_colour(const TextScreen& screen) const;

  ViewOptions o_;
  // The bytes that show a CP437 code: one, or its character's UTF-8 (at most 3).
  struct Glyph {
    std::array<char, 3> bytes{};
    std::uint8_t size = 0;
    std::string_view view() const { return {bytes.data(), size}; }
  };
  std::array<Glyph, 256> glyph_;
  // The colour changes made last, by attribute from and to: a picture goes
  // back and forth between a few attributes, each change worked out once.
  struct SgrChange {
    int from = kUnknown;
    std::uint8_t to = 0;
    Seq params;
  };
  std::array<SgrChange, 16> sgr_changes_;
  Shown s_;
  bool repaint_ = true;
  int top_ = 0;             // window_top() as of the last render
  int visible_ = kUnknown;  // cursor visible: 0, 1 or unknown
  int shape_ = kUnknown;    // the last DECSCUSR sent
};

}  // namespace krv
