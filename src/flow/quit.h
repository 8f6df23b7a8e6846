#pragma once

namespace krv {

class Console;

// The end screen, the clean-up of the display programs, the closing lines and
// the end of the run. Never returns.
[[noreturn]] void quit_sequence(Console& console);

}  // namespace krv
