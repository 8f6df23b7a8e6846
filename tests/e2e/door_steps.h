// Steps of the door tests: drop files as boards write them, a door directory,
// a caller's session on a pty (or through a telnet client), and the walk
// through intro, menu, the artist form and quit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace krv::e2e {

// Drop files as boards write them, CR LF lines.
std::string door32_sys(int node, std::string_view alias, int minutes, int emulation = 1);
std::string door_sys(int node, std::string_view name, int seconds, bool with_alias = true, std::string_view alias = "");
std::string dorinfo_def(std::string_view first, std::string_view last, int minutes);

// A door directory: a copy of the application directory, the door's programs.
struct DoorDir {
  AppDir dir;
  std::string path(const std::string& name) const { return dir.file(name); }
  // Writes a drop file at `name` (may be "drop1/door32.sys"), making its directory.
  void drop(const std::string& name, std::string_view content) const;
  std::vector<std::string> inbox() const;  // names, sorted
  std::string inbox_file(const std::string& name) const { return dir.read("inbox/" + name); }
  std::string log() const;  // "" when there is none
};

// krvapp --door `drop` in the door directory, the terminal taking CP437.
SessionOptions door_session(const DoorDir& door, const std::string& drop, std::vector<std::string> more = {});

// The artist's answers (the form tests' artist, typed in CP437) that give
// expected/artist.app, with the medium choice '3'.
const std::vector<std::string>& artist_answers();
inline constexpr std::size_t kArtistPage1 = 14;
std::string artist_fixture();
// The first `n` lines of the artist's application, each with its CR LF.
std::string artist_lines(std::size_t n);

// The walk. `enter` is the Enter key as the caller's client sends it.
void wait_at(PtySession& s, int row, int col, std::string_view text,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));
void door_to_menu(PtySession& s, std::string_view enter = "\r");
void door_wait_menu(PtySession& s);
// From the menu (or, with `from`, from the field it waits in): the artist
// form's answers from .. stop-1 (all by default); with every answer, waits
// until the menu is back.
void fill_artist(PtySession& s, std::size_t stop = SIZE_MAX, std::string_view enter = "\r", std::size_t from = 0);
// From the menu: quit, the end screen's Enter, the closing lines.
void door_quit(PtySession& s);

}  // namespace krv::e2e
