// The start-up sequence and the role menu: the program's entry and main loop.
#pragma once

#include "settings/settings.h"

namespace krv {

class Machine;
class FormObserver;
class EndWords;

enum class MenuState { artist, coder, musician, distro, quit };

// Runs the whole program: the start-up sequence, then the menu, which runs the
// chosen forms and ends in the quit sequence. Never returns: the run ends by
// ProgramEnd. The settings give the closing lines their words; `forms`, when
// given, is told of each form's application file; `end`, when given, has the
// end's own words (see quit_sequence).
[[noreturn]] void start_up(Machine& machine, const Settings& settings = {}, FormObserver* forms = nullptr,
                           const EndWords* end = nullptr);

}  // namespace krv
