// What the start-up sequence and the quit sequence both show and wait for.
#pragma once

#include <string_view>

namespace krv {

class Machine;
class Steps;

inline constexpr std::string_view enter_prompt = "-[SLAM ENTER TO CONTiNUE]-";

// Polls read_key until it yields the carriage return; every other key is
// dropped. The wait is the next step of `steps`, entered again at each poll.
void wait_for_enter(Machine& machine, Steps& steps);

}  // namespace krv
