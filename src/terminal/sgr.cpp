#include "terminal/sgr.h"

#include <array>

#include "screen/colours.h"

namespace krv {
namespace {

struct Rgb {
  int r, g, b;
};
// clang-format off
constexpr std::array<Rgb, 16> kVgaPalette = {{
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
// clang-format on

void add_rgb(Seq& params, int base, int colour) {
  const Rgb& c = kVgaPalette[colour];
  params.add(base) += ";2;";
  params.add(c.r) += ';';
  params.add(c.g) += ';';
  params.add(c.b);
}

Seq fg_param(int fg, const ViewOptions& o) {
  Seq p;
  if (o.truecolor) {
    add_rgb(p, 38, fg);
  } else {
    p.add((fg < 8 || bright_is_bold(o) ? 30 : 90) + ansi_colour(fg));
  }
  return p;
}

Seq bg_param(int bg, const ViewOptions& o) {
  Seq p;
  if (o.truecolor) {
    add_rgb(p, 48, bg);
  } else {
    p.add(40 + ansi_colour(bg));
  }
  return p;
}

void add_param(Seq& params, std::string_view p) {
  if (!params.empty()) params += ';';
  params += p;
}

}  // namespace

bool bright_is_bold(const ViewOptions& o) { return o.bbs && !o.truecolor; }

Seq sgr_for(std::uint8_t attr, const ViewOptions& o) {
  Seq params("0");
  if (bright_is_bold(o) && attr_fg(attr) >= 8) add_param(params, "1");
  if (attr_blink(attr)) add_param(params, "5");
  add_param(params, fg_param(attr_fg(attr), o));
  add_param(params, bg_param(attr_bg(attr), o));
  return params;
}

// The SGR parameters that take the terminal from attribute `from` to `to`:
// only what differs, or a full set from SGR 0 when something must be switched
// off (bold and blink off are not known to every BBS terminal; SGR 0 is).
Seq sgr_change(std::uint8_t from, std::uint8_t to, const ViewOptions& o) {
  const bool bold_from = bright_is_bold(o) && attr_fg(from) >= 8;
  const bool bold_to = bright_is_bold(o) && attr_fg(to) >= 8;
  if ((bold_from && !bold_to) || (attr_blink(from) && !attr_blink(to))) return sgr_for(to, o);
  Seq params;
  if (bold_to && !bold_from) add_param(params, "1");
  if (attr_blink(to) && !attr_blink(from)) add_param(params, "5");
  const Seq fg = fg_param(attr_fg(to), o);
  if (fg != fg_param(attr_fg(from), o)) add_param(params, fg);
  if (attr_bg(to) != attr_bg(from)) add_param(params, bg_param(attr_bg(to), o));
  const Seq full = sgr_for(to, o);
  return params.size() < full.size() ? params : full;
}

}  // namespace krv
