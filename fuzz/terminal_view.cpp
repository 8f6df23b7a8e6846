// The terminal view: after any edits of a TextScreen, the bytes the view
// renders, played into libvterm, leave a terminal that shows the screen: every
// cell of the 80x25 area its glyph and its DOS colours and blink, the visible
// cursor where the screen's is and in its shape, or hidden. A render with
// nothing changed sends nothing. Every view option and terminal size is tried.
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "terminal/terminal_view.h"
#include "terminal_oracle.h"

namespace {

using krv::TextScreen;
using krv::fuzz::require;
using krv::oracle::Terminal;

void require_shows(const Terminal& t, const TextScreen& s, const krv::ViewOptions& o) {
  for (int r = 1; r <= krv::kRows; ++r) {
    for (int c = 1; c <= krv::kCols; ++c) {
      // A terminal that scrolls when its last cell is written never gets it.
      if (o.last_cell_scrolls && r == o.term_rows && c == o.term_cols) continue;
      const krv::Cell& want = s.at(r, c);
      const krv::oracle::ScreenCell got = t.cell(r, c);
      if (o.encoding == krv::Encoding::utf8) {
        require(got.glyph == krv::oracle::cp437_glyph(want.ch), "a cell shows its CP437 glyph");
      } else if (want.ch >= 0x20 && want.ch != 0x7F) {
        require(got.ch == want.ch, "a CP437 terminal is sent the cell's code");
      } else {
        // Control codes go out as a printable look-alike (NUL as a blank).
        require(got.ch >= 0x20 && got.ch != 0x7F, "a control code shows as a printable character");
      }
      require(got.fg == krv::attr_fg(want.attr), "a cell shows its foreground");
      require(got.bg == krv::attr_bg(want.attr), "a cell shows its background");
      require(got.blink == krv::attr_blink(want.attr), "a cell blinks when its attribute says so");
    }
  }
  const krv::oracle::CursorState& cursor = t.cursor();
  if (s.cursor_shape() == krv::CursorShape::hidden) {
    require(!cursor.visible, "the hidden cursor is hidden");
    return;
  }
  require(cursor.visible, "the field's cursor shows");
  require(cursor.row == s.row() && cursor.col == std::min(s.col(), krv::kCols),
          "the cursor shows at the screen's cursor");
  const int shape =
      s.cursor_shape() == krv::CursorShape::underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK;
  require(cursor.shape == shape, "the cursor has the screen's shape");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  krv::ViewOptions o;
  o.encoding = in.ConsumeBool() ? krv::Encoding::utf8 : krv::Encoding::cp437;
  o.truecolor = in.ConsumeBool();
  o.bbs = in.ConsumeBool();
  o.last_cell_scrolls = in.ConsumeBool();
  auto pick_size = [&] {
    // 80x25 most of the time, else larger, as the program needs.
    const bool exact = in.ConsumeBool();
    o.term_rows = exact ? krv::kRows : in.ConsumeIntegralInRange(krv::kRows, 60);
    o.term_cols = exact ? krv::kCols : in.ConsumeIntegralInRange(krv::kCols, 160);
  };
  pick_size();

  TextScreen screen;
  krv::TerminalView view(o);
  Terminal terminal(o.term_rows, o.term_cols,
                    o.encoding == krv::Encoding::cp437 ? krv::oracle::Wire::cp437 : krv::oracle::Wire::utf8);
  auto render_and_check = [&] {
    terminal.write(view.render(screen));
    require_shows(terminal, screen, o);
  };

  auto row = [&] { return in.ConsumeIntegralInRange(1, krv::kRows); };
  auto col = [&] { return in.ConsumeIntegralInRange(1, krv::kCols); };
  auto byte = [&] { return in.ConsumeIntegral<std::uint8_t>(); };
  while (in.remaining_bytes() > 0) {
    // Several edits to a render, as the program makes between two looks at the keyboard.
    switch (in.ConsumeIntegralInRange(0, 15)) {
      case 0:
      case 13:
      case 14: {
        const int r = row(), c = col();
        screen.put(r, c, krv::Cell{byte(), byte()});
        break;
      }
      case 1: {
        // A run of cells, as a picture's line paints.
        const int r = row(), c = col(), n = in.ConsumeIntegralInRange(1, krv::kCols);
        const std::uint8_t attr = byte();
        for (int k = 0; k < n && c + k <= krv::kCols; ++k) screen.put(r, c + k, krv::Cell{byte(), attr});
        break;
      }
      case 2: {
        const int r = row(), from = col(), to = col();
        screen.fill(r, from, to, byte());
        break;
      }
      case 3: {
        const int top = row(), bottom = in.ConsumeIntegralInRange(top, krv::kRows);
        screen.scroll_up(top, bottom, byte());
        break;
      }
      case 4:
        screen.write_char(byte());
        break;
      case 5: {
        const int fg = in.ConsumeIntegralInRange(0, 31), bg = in.ConsumeIntegralInRange(0, 15);
        screen.set_color(fg, bg);
        break;
      }
      case 6: {
        const int r = row(), c = in.ConsumeIntegralInRange(1, krv::kPendingWrap);
        screen.set_cursor(r, c);
        break;
      }
      case 7:
        screen.set_cursor_shape(static_cast<krv::CursorShape>(in.ConsumeIntegralInRange(0, 2)));
        break;
      case 8:
        screen.clear_screen();
        break;
      case 9:
        screen.line_end();
        break;
      case 10:
      case 11:
        screen.write_char(byte());  // text, the commonest edit
        break;
      case 12:
        pick_size();
        terminal.resize(o.term_rows, o.term_cols);
        view.invalidate(o.term_rows, o.term_cols);
        break;
      default:
        render_and_check();
        break;
    }
  }
  render_and_check();
  require(view.render(screen).empty(), "a render with nothing changed sends nothing");
  return 0;
}
