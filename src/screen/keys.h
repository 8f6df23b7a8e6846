// KeyStrings: what read_key returns. One character for a key that yields one,
// NUL and the PC extended key code for the keys that yield none.
#pragma once

#include <string>
#include <string_view>

namespace krv {

using KeyString = std::string;

// The PC's extended key codes: the byte after NUL for a key that yields no
// character. The one list of them; the key decoder and the program both use it.
namespace pc {
inline constexpr unsigned char up = 72, down = 80, left = 75, right = 77;
inline constexpr unsigned char home = 71, end = 79, pgup = 73, pgdn = 81;
inline constexpr unsigned char ins = 82, del = 83, centre = 76, shift_tab = 15;
inline constexpr unsigned char ctrl_up = 141, ctrl_down = 145, ctrl_left = 115, ctrl_right = 116;
inline constexpr unsigned char ctrl_home = 119, ctrl_end = 117, ctrl_pgup = 132, ctrl_pgdn = 118;
inline constexpr unsigned char ctrl_ins = 146, ctrl_del = 147;
inline constexpr unsigned char ctrl_at = 3;  // Ctrl+@ (Ctrl+Space), the key that sends NUL
// F1-F10: 59-68; F11, F12: 133, 134.
constexpr unsigned char f(int n) { return static_cast<unsigned char>(n <= 10 ? 58 + n : 122 + n); }
// Ctrl+F1-F10: 94-103; Ctrl+F11, Ctrl+F12: 137, 138.
constexpr unsigned char ctrl_f(int n) { return static_cast<unsigned char>(n <= 10 ? 93 + n : 126 + n); }
}  // namespace pc

namespace key {
namespace detail {
template <unsigned char Code>
inline constexpr char kExtended[2] = {'\0', static_cast<char>(Code)};
}  // namespace detail
// The KeyString of the extended code `Code`: NUL and the code.
template <unsigned char Code>
inline constexpr std::string_view extended{detail::kExtended<Code>, 2};

inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view esc = "\x1b";
inline constexpr std::string_view backspace = "\x08";
inline constexpr std::string_view tab = "\t";
inline constexpr std::string_view ctrl_c = "\x03";
inline constexpr std::string_view up = extended<pc::up>;
inline constexpr std::string_view down = extended<pc::down>;
inline constexpr std::string_view left = extended<pc::left>;
inline constexpr std::string_view right = extended<pc::right>;
inline constexpr std::string_view home = extended<pc::home>;
inline constexpr std::string_view end = extended<pc::end>;
inline constexpr std::string_view pgup = extended<pc::pgup>;
inline constexpr std::string_view pgdn = extended<pc::pgdn>;
inline constexpr std::string_view ins = extended<pc::ins>;
inline constexpr std::string_view del = extended<pc::del>;
inline constexpr std::string_view ctrl_left = extended<pc::ctrl_left>;
inline constexpr std::string_view ctrl_right = extended<pc::ctrl_right>;
inline constexpr std::string_view ctrl_end = extended<pc::ctrl_end>;
// F1-F12.
inline KeyString function(int n) { return KeyString{'\0', static_cast<char>(pc::f(n))}; }
}  // namespace key

// Where keys come from: the real keyboard, or a script in tests.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The oldest waiting key, or the empty KeyString: never waits, never echoes.
  virtual KeyString read_key() = 0;
  // Sleeps until a key may be waiting or a signal came, showing the screen first.
  // Costs no CPU while nothing happens.
  virtual void wait_for_input() = 0;
  // The audible signal.
  virtual void bell() = 0;
};

}  // namespace krv
