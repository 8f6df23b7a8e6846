// The bytes terminals send for the keys of a PC keyboard: every escape
// sequence the key decoder knows, with the key it is and the key it is with
// Ctrl held. One row a dialect's sequence (xterm, rxvt, the Linux console,
// tmux and screen, PuTTY, SyncTERM, st); the decoder reads the modifier
// parameters off before it looks a sequence up here.
#pragma once

#include <string_view>

#include "screen/keys.h"

namespace krv::key_table {

// A PC key: a character (ch != 0), or NUL and an extended code.
struct PcKey {
  unsigned char ch;
  unsigned char ext;
  friend constexpr bool operator==(PcKey, PcKey) = default;
};
constexpr PcKey chr(char c) { return {static_cast<unsigned char>(c), 0}; }
// An extended code of the PC keyboard, one of pc:: (screen/keys.h).
constexpr PcKey ext(unsigned char code) { return {0, code}; }
// In the Ctrl column: holding Ctrl gives the same key (the PC has no Ctrl code for it).
constexpr PcKey kSame{0, 0};

inline KeyString key_string(PcKey k) {
  if (k.ch != 0) return KeyString(1, static_cast<char>(k.ch));
  return KeyString{'\0', static_cast<char>(k.ext)};
}

// How a sequence begins: ESC [ (CSI), ESC O (SS3), or ESC [ [ (the Linux console's F1-F5).
enum class Intro : unsigned char { csi, ss3, csi_bracket };
struct SequenceRow {
  Intro intro;
  int number;  // the first parameter of CSI n ~ (and of rxvt's CSI n ^ / $ / @); 0 for letter finals
  char final;  // '~' for every numbered key
  PcKey key;
  PcKey ctrl;  // the key with Ctrl held
};

// st outside keypad mode (where the program leaves it): Del, Ins and Ctrl+End
// as the editing sequences it sends, exactly these bytes after ESC [. Other
// terminals send none of them as a key (CSI P there is xterm's F1 form).
struct StRow {
  std::string_view rest;
  PcKey key;
};
inline constexpr StRow kStSequences[] = {
    {"P", ext(pc::del)},
    {"4h", ext(pc::ins)},
    {"J", ext(pc::ctrl_end)},
};

using enum Intro;

// Every key sequence the decoder knows. Modifier parameters (CSI 1;5D, CSI 3;2~,
// SS3 2P) and rxvt's modifier finals are read off before the look-up.
inline constexpr SequenceRow kSequences[] = {
    // Cursor keys: CSI in the normal cursor-key mode the program sets. There
    // SS3 A-D can only be Ctrl+cursor keys: PuTTY sends them so, whatever
    // TERM it announces (often "xterm").
    {csi, 0, 'A', ext(pc::up), ext(pc::ctrl_up)},
    {csi, 0, 'B', ext(pc::down), ext(pc::ctrl_down)},
    {csi, 0, 'C', ext(pc::right), ext(pc::ctrl_right)},
    {csi, 0, 'D', ext(pc::left), ext(pc::ctrl_left)},
    {ss3, 0, 'A', ext(pc::ctrl_up), kSame},
    {ss3, 0, 'B', ext(pc::ctrl_down), kSame},
    {ss3, 0, 'C', ext(pc::ctrl_right), kSame},
    {ss3, 0, 'D', ext(pc::ctrl_left), kSame},
    // rxvt: Shift+cursor as CSI a-d, Ctrl+cursor as SS3 a-d.
    {csi, 0, 'a', ext(pc::up), ext(pc::ctrl_up)},
    {csi, 0, 'b', ext(pc::down), ext(pc::ctrl_down)},
    {csi, 0, 'c', ext(pc::right), ext(pc::ctrl_right)},
    {csi, 0, 'd', ext(pc::left), ext(pc::ctrl_left)},
    {ss3, 0, 'a', ext(pc::ctrl_up), kSame},
    {ss3, 0, 'b', ext(pc::ctrl_down), kSame},
    {ss3, 0, 'c', ext(pc::ctrl_right), kSame},
    {ss3, 0, 'd', ext(pc::ctrl_left), kSame},
    // Home, End and the keypad's centre key, xterm style.
    {csi, 0, 'H', ext(pc::home), ext(pc::ctrl_home)},
    {ss3, 0, 'H', ext(pc::home), ext(pc::ctrl_home)},
    {csi, 0, 'F', ext(pc::end), ext(pc::ctrl_end)},
    {ss3, 0, 'F', ext(pc::end), ext(pc::ctrl_end)},
    {csi, 0, 'E', ext(pc::centre), kSame},
    {ss3, 0, 'E', ext(pc::centre), kSame},
    {csi, 0, 'G', ext(pc::centre), kSame},  // the Linux console
    // SyncTERM's own: End, PgUp, PgDn, Ins, and the back tab everybody sends.
    {csi, 0, 'K', ext(pc::end), ext(pc::ctrl_end)},
    {csi, 0, 'V', ext(pc::pgup), ext(pc::ctrl_pgup)},
    {csi, 0, 'U', ext(pc::pgdn), ext(pc::ctrl_pgdn)},
    {csi, 0, '@', ext(pc::ins), ext(pc::ctrl_ins)},
    {csi, 0, 'Z', ext(pc::shift_tab), kSame},
    // The editing block as CSI n ~: 1 and 4 (Linux console, PuTTY, screen), 7 and 8 (rxvt).
    {csi, 1, '~', ext(pc::home), ext(pc::ctrl_home)},
    {csi, 2, '~', ext(pc::ins), ext(pc::ctrl_ins)},
    {csi, 3, '~', ext(pc::del), ext(pc::ctrl_del)},
    {csi, 4, '~', ext(pc::end), ext(pc::ctrl_end)},
    {csi, 5, '~', ext(pc::pgup), ext(pc::ctrl_pgup)},
    {csi, 6, '~', ext(pc::pgdn), ext(pc::ctrl_pgdn)},
    {csi, 7, '~', ext(pc::home), ext(pc::ctrl_home)},
    {csi, 8, '~', ext(pc::end), ext(pc::ctrl_end)},
    // F1-F4: SS3 P-S (xterm), CSI 1;m P (xterm with modifiers; no R, see the header),
    // CSI [ A-E (Linux console), CSI 11~-14~ (rxvt, PuTTY, SyncTERM).
    {ss3, 0, 'P', ext(pc::f(1)), ext(pc::ctrl_f(1))},
    {ss3, 0, 'Q', ext(pc::f(2)), ext(pc::ctrl_f(2))},
    {ss3, 0, 'R', ext(pc::f(3)), ext(pc::ctrl_f(3))},
    {ss3, 0, 'S', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi, 0, 'P', ext(pc::f(1)), ext(pc::ctrl_f(1))},
    {csi, 0, 'Q', ext(pc::f(2)), ext(pc::ctrl_f(2))},
    {csi, 0, 'S', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi_bracket, 0, 'A', ext(pc::f(1)), ext(pc::ctrl_f(1))},
    {csi_bracket, 0, 'B', ext(pc::f(2)), ext(pc::ctrl_f(2))},
    {csi_bracket, 0, 'C', ext(pc::f(3)), ext(pc::ctrl_f(3))},
    {csi_bracket, 0, 'D', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi_bracket, 0, 'E', ext(pc::f(5)), ext(pc::ctrl_f(5))},
    {csi, 11, '~', ext(pc::f(1)), ext(pc::ctrl_f(1))},
    {csi, 12, '~', ext(pc::f(2)), ext(pc::ctrl_f(2))},
    {csi, 13, '~', ext(pc::f(3)), ext(pc::ctrl_f(3))},
    {csi, 14, '~', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi, 15, '~', ext(pc::f(5)), ext(pc::ctrl_f(5))},
    {csi, 17, '~', ext(pc::f(6)), ext(pc::ctrl_f(6))},
    {csi, 18, '~', ext(pc::f(7)), ext(pc::ctrl_f(7))},
    {csi, 19, '~', ext(pc::f(8)), ext(pc::ctrl_f(8))},
    {csi, 20, '~', ext(pc::f(9)), ext(pc::ctrl_f(9))},
    {csi, 21, '~', ext(pc::f(10)), ext(pc::ctrl_f(10))},
    {csi, 23, '~', ext(pc::f(11)), ext(pc::ctrl_f(11))},
    {csi, 24, '~', ext(pc::f(12)), ext(pc::ctrl_f(12))},
    // Shift+F3 to Shift+F10 of the Linux console and rxvt (their F13-F20).
    {csi, 25, '~', ext(pc::f(3)), ext(pc::ctrl_f(3))},
    {csi, 26, '~', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi, 28, '~', ext(pc::f(5)), ext(pc::ctrl_f(5))},
    {csi, 29, '~', ext(pc::f(6)), ext(pc::ctrl_f(6))},
    {csi, 31, '~', ext(pc::f(7)), ext(pc::ctrl_f(7))},
    {csi, 32, '~', ext(pc::f(8)), ext(pc::ctrl_f(8))},
    {csi, 33, '~', ext(pc::f(9)), ext(pc::ctrl_f(9))},
    {csi, 34, '~', ext(pc::f(10)), ext(pc::ctrl_f(10))},
    // The keypad in application mode gives what it gives in numeric mode.
    {ss3, 0, 'M', chr('\r'), kSame},
    {ss3, 0, 'I', chr('\t'), kSame},
    {ss3, 0, 'j', chr('*'), kSame},
    {ss3, 0, 'k', chr('+'), kSame},
    {ss3, 0, 'l', chr(','), kSame},
    {ss3, 0, 'm', chr('-'), kSame},
    {ss3, 0, 'n', chr('.'), kSame},
    {ss3, 0, 'o', chr('/'), kSame},
    {ss3, 0, 'X', chr('='), kSame},
    {ss3, 0, 'p', chr('0'), kSame},
    {ss3, 0, 'q', chr('1'), kSame},
    {ss3, 0, 'r', chr('2'), kSame},
    {ss3, 0, 's', chr('3'), kSame},
    {ss3, 0, 't', chr('4'), kSame},
    {ss3, 0, 'u', chr('5'), kSame},
    {ss3, 0, 'v', chr('6'), kSame},
    {ss3, 0, 'w', chr('7'), kSame},
    {ss3, 0, 'x', chr('8'), kSame},
    {ss3, 0, 'y', chr('9'), kSame},
};

}  // namespace krv::key_table
