#include "flow/programs.h"

#include "fs/names.h"

namespace krv {

std::vector<std::string> programs_in(const std::string& dir) {
  std::vector<std::string> names, found;
  if (!list_directory(dir, names)) return found;
  for (const std::string& n : names) {
    bool known = same_name(n, kRunningDataFile);
    for (std::string_view p : kAppPrograms) known = known || same_name(n, p);
    if (known) found.push_back(n);
  }
  return found;
}

}  // namespace krv
