// What the start-up sequence and the quit sequence both show and wait for.
#pragma once

#include <string_view>

namespace krv {

class Machine;

inline constexpr std::string_view enter_prompt = "-[SLAM ENTER TO CONTiNUE]-";

// Polls read_key until it yields the carriage return; every other key is dropped.
void wait_for_enter(Machine& machine, int label, int step);

}  // namespace krv
