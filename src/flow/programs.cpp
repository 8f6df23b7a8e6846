/*
 * Tells the application's programs from other files and finds which of them a directory holds,
 * both by the list kAppPrograms plus the running name of the data file.
 */
#include "flow/programs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>

#include "fs/names.h"

namespace krv {
namespace {

// Whether `dir` (the current directory when empty) has an entry `name`.
bool has_entry(const std::string& dir, const std::string& name) {
  struct stat st {};
  // The entry itself is asked about, so a link whose target is gone still counts.
  return ::fstatat(AT_FDCWD, (dir.empty() ? name : dir + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool is_app_program(std::string_view name) {
  if (same_name(name, kRunningDataFile)) return true;
  for (std::string_view p : kAppPrograms)
    if (same_name(name, p)) return true;
  return false;
}

std::vector<std::string> programs_in(const std::string& dir) {
  std::vector<std::string> found;
  auto look = [&](std::string_view program) {
    std::string name(program);
    if (has_entry(dir, name)) {
      found.push_back(name);
      // Without this return, a file system that ignores case would give the same file twice, once
      // in each spelling.
      return;
    }
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (has_entry(dir, name)) found.push_back(name);
  };
  for (std::string_view p : kAppPrograms) look(p);
  look(kRunningDataFile);
  return found;
}

}  // namespace krv
