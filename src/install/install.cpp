/*
 * Finds the programs and the painter from the running binary's own directory, and turns a picture
 * file into a program the kernel can start. installed_programs_dir and is_installed_programs_dir
 * look into the same two places in the same order, so they must be changed together. Lookups by
 * name read the directory and give the entry's real spelling. A programs directory or picture that
 * is not found comes back as an empty string; picture_program alone tells a reason.
 */
#include "install/install.h"

#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "flow/programs.h"
#include "fs/io.h"
#include "fs/names.h"

#ifndef KRV_PROGRAMS_FROM_BIN
#define KRV_PROGRAMS_FROM_BIN "../libexec/krvapp"
#endif

namespace krv {
namespace {

namespace fs = std::filesystem;

// A picture is 80 x 25 cells and their colours: a few kilobytes.
constexpr std::size_t kMaxPictureBytes = 1 << 20;

// Only a to z change, whatever the locale; bytes outside ASCII stay as they are.
std::string upper_case(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The entry of `dir` named `name` without regard to letter case, "" if none.
std::string entry_named(const std::string& dir, std::string_view name) {
  std::error_code ec;
  // A directory that cannot be read ends the loop and counts as having no such entry. Of two
  // spellings the first one the directory gives wins, in no fixed order.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (same_name(n, name)) return n;
  }
  return {};
}

// A display program's name in upper case: one of the programs that paints.
bool is_display_program(std::string_view upper) { return upper.ends_with(".EXE") && upper != "PREP.EXE"; }

}  // namespace

std::string installed_programs_dir() {
  const std::string own = own_directory();
  for (const std::string& dir : {own + "/" + KRV_PROGRAMS_FROM_BIN, own + "/appdir"}) {
    std::error_code ec;
    if (!programs_in(dir).empty()) return fs::weakly_canonical(dir, ec).string();
  }
  return {};
}

bool is_installed_programs_dir(const std::string& dir) {
  // installed_programs_dir() without looking for programs where `dir` is not:
  // only the place that is `dir` and the ones before it are looked into.
  const std::string own = own_directory();
  const std::string places[] = {own + "/" + KRV_PROGRAMS_FROM_BIN, own + "/appdir"};
  for (std::size_t i = 0; i < std::size(places); ++i) {
    std::error_code ec;
    // The directories themselves are compared, not their paths; a place that does not exist sets
    // `ec` and is passed over.
    if (!fs::equivalent(places[i], dir, ec)) continue;
    // An earlier place with programs wins: when `dir` is appdir, the answer is still no if the
    // libexec place holds some.
    for (std::size_t before = 0; before < i; ++before)
      if (!programs_in(places[before]).empty()) return false;
    return !programs_in(places[i]).empty();
  }
  return false;
}

std::string programs_source(const std::string& dir) {
  if (!programs_in(dir).empty()) return dir;
  return installed_programs_dir();
}

std::string pictures_in(const std::string& dir) {
  const std::string name = entry_named(dir, "pictures");
  std::error_code ec;
  // The empty name is caught first, since joining it to `dir` would name `dir` itself.
  if (name.empty() || !fs::is_directory(fs::path(dir) / name, ec)) return {};
  return (fs::path(dir) / name).string();
}

std::string painter_path() {
  const std::string own = own_directory();
  if (is_ordinary_file(own + "/krvpaint")) return own + "/krvpaint";
  std::error_code ec;
  // This path is given without a look at whether the painter is there.
  return fs::weakly_canonical(own + "/" + KRV_PROGRAMS_FROM_BIN + "/krvpaint", ec).string();
}

std::string picture_for(const std::string& pictures, std::string_view program) {
  const std::string upper = upper_case(std::string(program));
  if (!is_display_program(upper)) return {};
  // "krv1.exe" becomes "KRV1.EXE", loses the 4 characters is_display_program has checked, and is
  // looked for as "KRV1.ANS".
  return entry_named(pictures, upper.substr(0, upper.size() - 4) + ".ANS");
}

bool picture_program(const std::string& path, std::string& bytes, std::string& why) {
  const std::string painter = painter_path();
  // The kernel splits a #! line at blanks and limits its length; 120 characters make a first line
  // of 2 + 120 + 1 = 123 bytes.
  if (painter.find_first_of(" \t\n") != std::string::npos || painter.size() > 120) {
    why = painter + ": the painter's path holds a blank or is over 120 characters, so no picture can start it";
    return false;
  }
  std::string picture;
  if (!is_ordinary_file(path) || read_file(path, picture, kMaxPictureBytes) != 0 || picture.size() > kMaxPictureBytes) {
    why = path + ": not a regular file of at most 1 MiB that can be read";
    return false;
  }
  bytes = "#!" + painter + "\n" + picture;
  return true;
}

}  // namespace krv
