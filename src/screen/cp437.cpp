/*
 * Translates between CP437 codes, Unicode code points and UTF-8 bytes, and tells from the
 * environment whether the system's text is UTF-8. The reverse table is built from the forward
 * mapping on first use, so the two directions cannot drift apart; a few look-alikes are added to
 * it. The UTF-8 decoder takes one character at a time and reports a length, by which a caller can
 * step through a longer text.
 */
#include "screen/cp437.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace krv {
namespace {

// clang-format off
constexpr std::array<char16_t, 32> kLow = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC'};
// clang-format on

// clang-format off
constexpr std::array<char16_t, 128> kHigh = {
    // 0x80
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    // 0x90
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    // 0xA0
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    // 0xB0
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    // 0xC0
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    // 0xD0
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    // 0xE0
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    // 0xF0
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0'};
// clang-format on

// Sorted (code point, CP437 code) pairs for the reverse look-up.
using ReverseTable = std::array<std::pair<char32_t, std::uint8_t>, 256 + 3>;

// 256 entries come from the forward mapping and three are look-alikes. Sorting puts them in order
// of code point, which the binary search in unicode_to_cp437() needs.
ReverseTable make_reverse() {
  ReverseTable t{};
  for (int c = 0; c < 256; ++c) t[c] = {cp437_to_unicode(static_cast<std::uint8_t>(c)), c};
  t[0] = {0, 0};               // the glyph of code 0 is a blank, but a blank is 32
  t[256] = {U'\u03B2', 0xE1};  // Greek beta for sharp s
  t[257] = {U'\u03BC', 0xE6};  // Greek mu for micro sign
  t[258] = {U'\u2126', 0xEA};  // ohm sign for Omega
  std::sort(t.begin(), t.end());
  return t;
}

}  // namespace

// 127 is tested before the ASCII range, or it would come back as the DEL control character and not
// as its glyph. The upper half is indexed from 128: code 0xE1 is kHigh[97], the sharp s.
char32_t cp437_to_unicode(std::uint8_t c) {
  if (c < 32) return kLow[c];
  if (c == 127) return U'\u2302';
  if (c < 128) return c;
  return kHigh[c - 128];
}

int unicode_to_cp437(char32_t u) {
  // Stops at 126: U+007F is the glyph of no code, so it falls through to the table and gives -1,
  // as do the control characters U+0001 to U+001F.
  if (u >= 32 && u < 127) return static_cast<int>(u);
  static const ReverseTable table = make_reverse();
  // Paired with code 0, the lowest there is, the key sorts at or before any entry for `u`, so the
  // search lands on that entry if it exists. U+03B2 finds 0xE1; a code point not in the table
  // lands on a neighbour or the end, hence the test below.
  auto it = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, std::uint8_t>{u, 0});
  if (it == table.end() || it->first != u) return -1;
  return it->second;
}

// The lead byte tells the length and takes the top bits, and each byte after it takes six more:
// U+2588 becomes E2 96 88. `u` is not checked, so it must be a valid code point and no surrogate.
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

Utf8Char decode_utf8(std::string_view bytes) {
  // The well-formed UTF-8 byte sequences: each lead byte bounds its second byte,
  // which rules out overlong forms, surrogates and code points past U+10FFFF.
  struct Lead {
    unsigned char from, to;
    std::size_t length;
    unsigned char second_min, second_max;
  };
  static constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
      {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
      {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
  };
  using Kind = Utf8Char::Kind;
  // No bytes at all count as cut short, so a caller reading a stream can treat it as a wait for
  // more.
  if (bytes.empty()) return {Kind::cut_short, 0};
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first < 0x80) return {Kind::whole, 1, first};
  const auto* lead = std::find_if(std::begin(kLeads), std::end(kLeads),
                                  [&](const Lead& l) { return first >= l.from && first <= l.to; });
  if (lead == std::end(kLeads)) return {Kind::broken, 1};  // a stray continuation byte, or no character starts so
  // Strips the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for three
  // and 0x07 for four.
  char32_t code_point = first & (0x7F >> lead->length);
  for (std::size_t i = 1; i < lead->length; ++i) {
    // Reached only when the bytes so far were good, so E2 96 at the end is cut short after 2,
    // while E2 41 is broken whatever follows.
    if (i == bytes.size()) return {Kind::cut_short, i};
    const auto b = static_cast<unsigned char>(bytes[i]);
    // Only the second byte has bounds that depend on the lead: ED A0 would begin a surrogate and
    // is broken here, as 0xA0 is above 0x9F.
    const unsigned char lo = i == 1 ? lead->second_min : 0x80;
    const unsigned char hi = i == 1 ? lead->second_max : 0xBF;
    // The wrong byte is not counted in the length, so the caller can start the next character at
    // it: after E2 41 the A is still read.
    if (b < lo || b > hi) return {Kind::broken, i};
    code_point = (code_point << 6) | (b & 0x3F);
  }
  return {Kind::whole, lead->length, code_point};
}

bool locale_is_utf8(const EnvLookup& get) {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = get ? get(name) : std::getenv(name);
    locale = v ? v : "";
    // The first variable with a value decides alone: LC_ALL=C gives false even when LANG names
    // UTF-8.
    if (!locale.empty()) break;
  }
  const auto dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeset;
  // Lower case, no hyphens and nothing from the @ on: "UTF-8" and "utf8@euro" both become "utf8".
  // The cast to unsigned char is needed because tolower() is undefined for negative values.
  for (char ch : locale.substr(dot + 1)) {
    if (ch == '@') break;
    if (ch != '-') codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return codeset == "utf8";
}

}  // namespace krv
