// Door mode: the generator run by BBS software for one caller on one node.
#pragma once

#include <string>

namespace krv {

struct DoorOptions {
  std::string drop_file;
  std::string data_dir;  // "" : the door directory (the current one)
  double idle_minutes = 5;
  bool utf8 = false;
};

// Runs one caller's session; the exit status (0 for every end that is the
// caller's, 1 when the door cannot start, 2 for a bad drop file).
int run_door(const DoorOptions& options);

}  // namespace krv
