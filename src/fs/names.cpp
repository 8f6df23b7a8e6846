#include "fs/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace krv {
namespace {

constexpr std::string_view kNeverInName = "<>|\":\\";

bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 32 || u == 127;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool stat_path(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool ends_with_name(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && same_name(name.substr(name.size() - suffix.size()), suffix);
}

bool dos_match(std::string_view pattern, std::string_view name) {
  // The classic greedy match with one backtrack point for the last "*". A
  // "*" in the pattern is a wildcard first, even facing a "*" in the name:
  // taken as that character it would leave no backtrack point.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

SplitName split_name(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(name)};
  return {std::string(name.substr(0, slash + 1)), std::string(name.substr(slash + 1))};
}

bool is_valid_name(std::string_view name, Wildcards wildcards) {
  if (name.empty()) return false;
  for (char c : name)
    if (is_control(c) || kNeverInName.find(c) != std::string_view::npos) return false;
  const auto parts = split_name(name);
  if (parts.last.empty() || parts.last == "." || parts.last == "..") return false;
  if (parts.dir.find_first_of("*?") != std::string::npos) return false;
  if (wildcards == Wildcards::refused && parts.last.find_first_of("*?") != std::string::npos) return false;
  return true;
}

// The visible entries of a directory, in name order; false when it cannot be
// read (errno tells why).
bool list_directory(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

bool is_ordinary_file(const std::string& path) {
  struct stat st;
  return stat_path(path, st) && S_ISREG(st.st_mode);
}

std::optional<std::string> find_file(std::string_view name) {
  const auto parts = split_name(name);
  if (parts.last.empty() || parts.last[0] == '.') return std::nullopt;
  // The exact spelling wins over any other: when it is there (and the
  // directory could be listed), no listing is needed to find it.
  struct stat st;
  const std::string exact = parts.dir + parts.last;
  if (::lstat(exact.c_str(), &st) == 0 && ::access(parts.dir.empty() ? "." : parts.dir.c_str(), R_OK) == 0)
    return exact;
  std::vector<std::string> names;
  if (!list_directory(parts.dir, names)) return std::nullopt;
  std::optional<std::string> found;
  for (const auto& n : names) {
    if (n == parts.last) return parts.dir + n;
    if (!found && same_name(n, parts.last)) found = parts.dir + n;
  }
  return found;
}

bool is_plain_file_name(std::string_view to) {
  if (to.empty() || to[0] == '.') return false;  // ".", ".." and hidden names
  for (char c : to)
    if (is_control(c) || c == ' ' || c == '/' || c == '*' || c == '?' || kNeverInName.find(c) != std::string_view::npos)
      return false;
  return true;
}

bool rename_file(std::string_view from, std::string_view to, int only_fd) {
  if (!is_plain_file_name(to)) return false;
  const auto source = find_file(from);
  if (!source || !is_ordinary_file(*source)) return false;
  if (only_fd >= 0) {
    // The entry itself, not what a link there points to.
    struct stat held, st;
    if (::fstat(only_fd, &held) != 0 || ::lstat(source->c_str(), &st) != 0 || held.st_dev != st.st_dev ||
        held.st_ino != st.st_ino)
      return false;
  }
  const auto parts = split_name(*source);
  if (const auto existing = find_file(parts.dir + std::string(to)); existing && *existing != *source) return false;
  const std::string target = parts.dir + std::string(to);
  // The kernel refuses to replace a target that appeared since the look
  // above; where the file system cannot do that, a hard link can.
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(source->c_str(), target.c_str()) != 0) return false;
  ::unlink(source->c_str());
  return true;
}

}  // namespace krv
