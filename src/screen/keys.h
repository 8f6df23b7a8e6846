// KeyStrings: what read_key returns. One character for a key that yields one,
// NUL and the PC extended key code for the keys that yield none.
#pragma once

#include <string>
#include <string_view>

namespace krv {

using KeyString = std::string;

namespace key {
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view esc = "\x1b";
inline constexpr std::string_view backspace = "\x08";
inline constexpr std::string_view tab = "\t";
inline constexpr std::string_view ctrl_c = "\x03";
inline constexpr std::string_view up{"\0H", 2};
inline constexpr std::string_view down{"\0P", 2};
inline constexpr std::string_view left{"\0K", 2};
inline constexpr std::string_view right{"\0M", 2};
inline constexpr std::string_view home{"\0G", 2};
inline constexpr std::string_view end{"\0O", 2};
inline constexpr std::string_view pgup{"\0I", 2};
inline constexpr std::string_view pgdn{"\0Q", 2};
inline constexpr std::string_view ins{"\0R", 2};
inline constexpr std::string_view del{"\0S", 2};
inline constexpr std::string_view ctrl_left{"\0s", 2};
inline constexpr std::string_view ctrl_right{"\0t", 2};
inline constexpr std::string_view ctrl_end{"\0u", 2};
// F1-F10: NUL and ';' (59) to 'D' (68).
inline KeyString function(int n) { return KeyString{'\0', static_cast<char>(58 + n)}; }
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
