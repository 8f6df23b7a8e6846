#pragma once

#include "settings/settings.h"

namespace krv {

class Machine;

// The end screen, the clean-up of the display programs, the closing lines and
// the end of the run. Never returns.
[[noreturn]] void quit_sequence(Machine& machine, const Settings& settings);

}  // namespace krv
