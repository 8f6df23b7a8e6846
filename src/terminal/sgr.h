// The colour sequences a terminal is sent for a DOS attribute (a colour
// byte: blink, background, foreground), in the terminal's own colour model:
// the 16 ANSI colours (bright as bold for BBS terminals) or the VGA palette's
// 24-bit values under truecolor.
#pragma once

#include <cstdint>

#include "terminal/seq.h"
#include "terminal/terminal_view.h"

namespace krv {

// Bright foregrounds go out as bold with the dark colour: BBS terminals,
// unless under truecolor.
bool bright_is_bold(const ViewOptions& o);

// The SGR parameters that set a DOS attribute from any state, e.g. "0;1;37;40"
// or "0;38;2;170;170;170;48;2;0;0;0".
Seq sgr_for(std::uint8_t attr, const ViewOptions& o);

// The SGR parameters that take the terminal from attribute `from` to `to`:
// the shorter of what differs and a full set (sgr_for).
Seq sgr_change(std::uint8_t from, std::uint8_t to, const ViewOptions& o);

}  // namespace krv
