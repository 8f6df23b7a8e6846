// The program's one setting.
#pragma once

#include <string_view>

namespace krv {

// The home board's dial-up number, shown in the closing lines: a three-digit
// area code in brackets and a seven-digit local number, 13 characters.
inline constexpr std::string_view board_number = "[612]555-0147";
static_assert(board_number.size() == 13);

}  // namespace krv
