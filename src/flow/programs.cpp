#include "flow/programs.h"

#include "fs/names.h"

namespace krv {

bool is_app_program(std::string_view name) {
  if (same_name(name, kRunningDataFile)) return true;
  for (std::string_view p : kAppPrograms)
    if (same_name(name, p)) return true;
  return false;
}

std::vector<std::string> programs_in(const std::string& dir) {
  std::vector<std::string> names, found;
  if (!list_directory(dir, names)) return found;
  for (const std::string& n : names)
    if (is_app_program(n)) found.push_back(n);
  return found;
}

}  // namespace krv
