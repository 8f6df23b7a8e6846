#pragma once

#include <string>
#include <vector>

#include "settings/settings.h"

namespace krv {

class Machine;

// The words of the end where a mode has its own (door mode, where the
// application is already with the sysop): lines painted over the end screen
// once its program has run, and the closing lines in place of the local ones.
// Asked at the moment the quit sequence shows them. All text is CP437.
class EndWords {
 public:
  struct Line {
    int row, col;
    std::string text;
  };
  virtual std::vector<Line> over_end_screen() const = 0;
  virtual std::vector<std::string> closing_lines() const = 0;

 protected:
  ~EndWords() = default;
};

// The end screen, the clean-up of the display programs, the closing lines and
// the end of the run. Never returns. Without `words`, the local words.
[[noreturn]] void quit_sequence(Machine& machine, const Settings& settings, const EndWords* words = nullptr);

}  // namespace krv
