// The terminal view: after any edits of a TextScreen, the bytes the view
// renders, played into libvterm, leave a terminal that shows the screen: every
// cell of the 80x25 area its glyph and its DOS colours and blink, the visible
// cursor where the screen's is and in its shape, or hidden. A render with
// nothing changed sends nothing. Every view option and terminal size is tried.
#include <vterm.h>

#include <array>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "screen/cp437.h"
#include "terminal/terminal_view.h"

// The read-back is not what is being explored: left out of the coverage
// feedback, it costs the fuzzer a fraction of the time.
#define KRV_NOT_EXPLORED __attribute__((no_sanitize("coverage")))

namespace {

using krv::TextScreen;
using krv::fuzz::require;

// ANSI colour index 0-7 -> DOS colour number (DOS has blue in bit 0, ANSI red).
constexpr std::array<int, 8> kAnsiToDos = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<std::array<int, 3>, 16> kVga = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};
// A CP437 wire's bytes 0x80-0xFF reach libvterm (which runs in UTF-8, as its
// 8-bit mode would take them for C1 controls) as these private code points.
constexpr char32_t kRawByteBase = 0xF000;

// libvterm as the user's terminal.
class Terminal {
 public:
  Terminal(int rows, int cols, bool cp437) : cp437_(cp437), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    vs_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, &Terminal::on_movecursor, &Terminal::on_settermprop, nullptr, nullptr, nullptr, nullptr,
    };
    vterm_screen_set_callbacks(vs_, &callbacks, this);
    vterm_screen_reset(vs_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }

  void write(const std::string& bytes) {
    std::string in;
    for (unsigned char b : bytes) {
      if (cp437_ && b >= 0x80) {
        krv::append_utf8(in, kRawByteBase + b);
      } else {
        in += static_cast<char>(b);
      }
    }
    vterm_input_write(vt_, in.data(), in.size());
  }

  struct Shown {
    char32_t glyph;  // for a CP437 wire, kRawByteBase + the byte for bytes 0x80-0xFF
    int fg, bg;
    bool blink;
  };
  KRV_NOT_EXPLORED Shown at(int r, int column) const {
    VTermScreenCell c;
    vterm_screen_get_cell(vs_, VTermPos{r - 1, column - 1}, &c);
    Shown s{c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]), colour(c.fg, true, c.attrs.bold),
            colour(c.bg, false, false), c.attrs.blink != 0};
    if (c.attrs.reverse) std::swap(s.fg, s.bg);
    return s;
  }

  int row = 1, col = 1, shape = 0;
  bool visible = true;

 private:
  KRV_NOT_EXPLORED int colour(const VTermColor& c, bool fg, bool bold) const {
    if (fg && VTERM_COLOR_IS_DEFAULT_FG(&c)) return bold ? 15 : 7;
    if (!fg && VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
      const int i = c.indexed.idx;
      if (i < 8) return kAnsiToDos[i] + (fg && bold ? 8 : 0);  // bold brightens, as on a BBS terminal
      if (i < 16) return kAnsiToDos[i - 8] + 8;
      return -1;
    }
    VTermColor rgb = c;
    vterm_screen_convert_color_to_rgb(vs_, &rgb);
    for (int i = 0; i < 16; ++i)
      if (kVga[i][0] == rgb.rgb.red && kVga[i][1] == rgb.rgb.green && kVga[i][2] == rgb.rgb.blue) return i;
    return -1;  // not a VGA colour
  }
  static int on_movecursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* t = static_cast<Terminal*>(user);
    t->row = pos.row + 1;
    t->col = pos.col + 1;
    t->visible = visible != 0;
    return 1;
  }
  static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* t = static_cast<Terminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) t->visible = val->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) t->shape = val->number;
    return 1;
  }

  bool cp437_;
  VTerm* vt_;
  VTermScreen* vs_;
};

KRV_NOT_EXPLORED void require_shows(const Terminal& t, const TextScreen& s, const krv::ViewOptions& o) {
  for (int r = 1; r <= krv::kRows; ++r) {
    for (int c = 1; c <= krv::kCols; ++c) {
      // A terminal that scrolls when its last cell is written never gets it.
      if (o.last_cell_scrolls && r == o.term_rows && c == o.term_cols) continue;
      const krv::Cell& want = s.at(r, c);
      const Terminal::Shown got = t.at(r, c);
      if (o.encoding == krv::Encoding::utf8) {
        require(got.glyph == krv::cp437_to_unicode(want.ch), "a cell shows its CP437 glyph");
      } else if (want.ch >= 0x20 && want.ch != 0x7F) {
        const char32_t sent = want.ch >= 0x80 ? kRawByteBase + want.ch : want.ch;
        require(got.glyph == sent, "a CP437 terminal is sent the cell's code");
      } else {
        // Control codes go out as a printable look-alike (NUL as a blank).
        require(got.glyph >= 0x20 && got.glyph != 0x7F, "a control code shows as a printable character");
      }
      require(got.fg == krv::attr_fg(want.attr), "a cell shows its foreground");
      require(got.bg == krv::attr_bg(want.attr), "a cell shows its background");
      require(got.blink == krv::attr_blink(want.attr), "a cell blinks when its attribute says so");
    }
  }
  if (s.cursor_shape() == krv::CursorShape::hidden) {
    require(!t.visible, "the hidden cursor is hidden");
    return;
  }
  require(t.visible, "the field's cursor shows");
  require(t.row == s.row() && t.col == std::min(s.col(), krv::kCols), "the cursor shows at the screen's cursor");
  const int shape =
      s.cursor_shape() == krv::CursorShape::underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK;
  require(t.shape == shape, "the cursor has the screen's shape");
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
  Terminal terminal(o.term_rows, o.term_cols, o.encoding == krv::Encoding::cp437);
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
