// The start-up sequence and the role menu: the program's entry and main loop.
#pragma once

#include <string_view>

namespace krv {

class Console;

inline constexpr std::string_view enter_prompt = "-[SLAM ENTER TO CONTiNUE]-";

enum class MenuState { artist, coder, musician, distro, quit };

// Runs the whole program: the start-up sequence, then the menu, which runs the
// chosen forms and ends in the quit sequence. Never returns: the run ends by
// ProgramEnd.
[[noreturn]] void start_up(Console& console);

// Polls read_key until it yields the carriage return; every other key is dropped.
void wait_for_enter(Console& console, int label, int step);

}  // namespace krv
