#include "terminal_oracle.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <utility>

namespace krv::oracle {
namespace {

// The glyph of each CP437 code, as Python's cp437 codec gives codes 0x20-0x7E
// and 0x80-0xFE, with the PC's symbols for 1-31 and 127 and blanks for 0 and
// 255 (U+00A0, the codec's "no-break space").
// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};
// clang-format on

// A CP437 wire carries glyph codes 0x80-0xFF, which libvterm's 8-bit mode
// would take as C1 controls (0x9B is CSI). So libvterm always runs in UTF-8
// and each such byte reaches it as this private-use code point plus the
// byte: the code comes back out unchanged, with no table on the way.
constexpr char32_t kRawByteBase = 0xF000;

// ANSI colour index 0-7 -> DOS colour number (DOS has blue in bit 0, ANSI red).
constexpr std::array<int, 8> kAnsiToDos = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA text mode's 16 colours, in DOS order.
struct Rgb {
  int r, g, b;
};
// clang-format off
constexpr std::array<Rgb, 16> kVga = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
// clang-format on

// The DOS colour a cell's colour shows as: -1 for one the VGA palette lacks.
int dos_colour(VTermScreen* vs, const VTermColor& c, bool fg, bool bold) {
  if (fg && VTERM_COLOR_IS_DEFAULT_FG(&c)) return bold ? 15 : 7;
  if (!fg && VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    const int i = c.indexed.idx;
    // Bold makes a dark foreground bright, as on every BBS terminal.
    if (i < 8) return kAnsiToDos[i] + (fg && bold ? 8 : 0);
    if (i < 16) return kAnsiToDos[i - 8] + 8;
  }
  VTermColor rgb = c;
  vterm_screen_convert_color_to_rgb(vs, &rgb);
  for (int i = 0; i < 16; ++i) {
    if (kVga[i].r == rgb.rgb.red && kVga[i].g == rgb.rgb.green && kVga[i].b == rgb.rgb.blue) return i;
  }
  return -1;
}

}  // namespace

char32_t cp437_glyph(std::uint8_t code) { return kGlyphs[code]; }

int cp437_code(char32_t glyph) {
  if (glyph == U' ') return ' ';  // not code 0, whose glyph is a blank too
  const auto at = std::find(kGlyphs.begin(), kGlyphs.end(), glyph);
  return at == kGlyphs.end() ? -1 : static_cast<int>(at - kGlyphs.begin());
}

void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::ostream& operator<<(std::ostream& out, const ScreenCell& c) {
  std::string glyph;
  append_utf8(glyph, cp437_glyph(c.ch));
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", c.ch);
  return out << "'" << glyph << "' (" << code << ") " << c.fg << " on " << c.bg << (c.blink ? " blinking" : "");
}

std::ostream& operator<<(std::ostream& out, const CursorState& c) {
  return out << "row " << c.row << " column " << c.col << (c.visible ? " visible" : " hidden") << " shape " << c.shape;
}

struct Terminal::Hooks {
  static void on_output(const char* s, std::size_t len, void* user) {
    static_cast<Terminal*>(user)->reply_.append(s, len);
  }
  static int on_movecursor(VTermPos pos, VTermPos, int visible, void* user) {
    CursorState& c = static_cast<Terminal*>(user)->cursor_;
    c.row = pos.row + 1;
    c.col = pos.col + 1;
    c.visible = visible != 0;
    return 1;
  }
  static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    CursorState& c = static_cast<Terminal*>(user)->cursor_;
    if (prop == VTERM_PROP_CURSORVISIBLE) c.visible = val->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) c.shape = val->number;
    return 1;
  }
};

Terminal::Terminal(int rows, int cols, Wire wire) : wire_(wire), vt_(vterm_new(rows, cols)) {
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Hooks::on_output, this);
  vs_ = vterm_obtain_screen(vt_);
  static const VTermScreenCallbacks callbacks = {
      nullptr,  // damage: cells are read when asked for
      nullptr,  // moverect
      &Hooks::on_movecursor,
      &Hooks::on_settermprop,
      nullptr,  // bell
      nullptr,  // resize
      nullptr,  // sb_pushline
      nullptr,  // sb_popline
  };
  vterm_screen_set_callbacks(vs_, &callbacks, this);
  // Honoured so that a program that switched to the alternate screen would
  // be seen doing it: its closing lines would vanish on the way out.
  vterm_screen_enable_altscreen(vs_, 1);
  vterm_screen_reset(vs_, 1);
}

Terminal::~Terminal() { vterm_free(vt_); }

void Terminal::write(std::string_view bytes) {
  if (wire_ == Wire::utf8) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    return;
  }
  std::string carried;
  carried.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      carried += byte;
    } else {
      append_utf8(carried, kRawByteBase + b);
    }
  }
  vterm_input_write(vt_, carried.data(), carried.size());
}

void Terminal::resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }

int Terminal::rows() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  return rows;
}

int Terminal::cols() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  return cols;
}

ScreenCell Terminal::cell(int row, int col) const {
  VTermScreenCell vc;
  vterm_screen_get_cell(vs_, VTermPos{row - 1, col - 1}, &vc);
  ScreenCell c;
  const char32_t u = vc.chars[0] == 0 ? U' ' : vc.chars[0];
  if (wire_ == Wire::cp437 && u >= kRawByteBase + 0x80 && u <= kRawByteBase + 0xFF) {
    c.ch = static_cast<std::uint8_t>(u - kRawByteBase);
    c.glyph = cp437_glyph(c.ch);
  } else {
    const int code = cp437_code(u);  // the second half of a wide glyph is ~0: no code
    c.ch = static_cast<std::uint8_t>(code >= 0 ? code : '?');
    c.glyph = code >= 0 ? u : U'\uFFFD';
  }
  c.fg = dos_colour(vs_, vc.fg, true, vc.attrs.bold);
  c.bg = dos_colour(vs_, vc.bg, false, false);
  if (vc.attrs.reverse) std::swap(c.fg, c.bg);
  c.blink = vc.attrs.blink;
  return c;
}

std::string Terminal::take_reply() { return std::exchange(reply_, {}); }

}  // namespace krv::oracle
