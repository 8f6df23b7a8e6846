// CP437, the PC character set: every code 0-255 has a glyph, control codes included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace krv {

// The Unicode code point of the glyph that code `c` shows on a PC text screen.
// Code 0 and 255 show as blanks; 1-31 and 127 are the PC's symbol glyphs.
char32_t cp437_to_unicode(std::uint8_t c);

// The CP437 code whose glyph is `u`, or -1 when CP437 has no such glyph.
// Printable ASCII maps to itself; a few look-alikes (Greek beta for sharp s,
// micro sign and Greek mu) are accepted as well.
int unicode_to_cp437(char32_t u);

// Appends the UTF-8 encoding of `u` to `out`.
void append_utf8(std::string& out, char32_t u);

// The UTF-8 character at the front of some bytes: whole (no overlong form,
// no surrogate, nothing past U+10FFFF), cut short by the end of the bytes,
// or broken by the byte after `length` (a byte no character starts with
// counts as broken after 1).
struct Utf8Char {
  enum class Kind { whole, cut_short, broken };
  Kind kind;
  std::size_t length;  // whole: its bytes; cut_short: all there are; broken: those before the wrong one
  char32_t code_point = 0;
};
Utf8Char decode_utf8(std::string_view bytes);

// Whether the system's text is UTF-8: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty (an empty value counts as unset, as for
// setlocale) names the codeset UTF-8 ("en_US.UTF-8", "C.utf8",
// "de_DE.utf8@euro"). `get` looks a variable up and gives nullptr when it is
// not set (std::getenv by default). The terminal's glyphs and the names of
// the files the program makes follow this one rule.
using EnvLookup = std::function<const char*(const char*)>;
bool locale_is_utf8(const EnvLookup& get = {});

}  // namespace krv
