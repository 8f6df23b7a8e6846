// The PC numbers its eight colours with blue in bit 0, ANSI with red in bit 0:
// red and blue, yellow and cyan trade places. The permutation is its own
// inverse, so one table takes DOS colour numbers to ANSI ones and back.
#pragma once

#include <array>

namespace krv {

inline constexpr std::array<int, 8> kDosAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Colour 0-7 in ANSI order (SGR 30 + n) for DOS colour `dos`, and back.
constexpr int ansi_colour(int dos) { return kDosAnsiColour[dos & 7]; }
constexpr int dos_colour(int ansi) { return kDosAnsiColour[ansi & 7]; }

static_assert([] {
  for (int c = 0; c < 8; ++c)
    if (dos_colour(ansi_colour(c)) != c) return false;
  return true;
}());

}  // namespace krv
