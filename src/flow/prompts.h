// What the start-up sequence and the quit sequence both show before they wait
// for Enter (Statements::wait_for_enter).
#pragma once

#include <string_view>

namespace krv {

inline constexpr std::string_view enter_prompt = "-[SLAM ENTER TO CONTiNUE]-";

}  // namespace krv
