// The door's own steps, on top of the steps of every run (app_steps.h): a
// door directory, a caller's session on a pty, Pixel Kid's answers as a
// caller's CP437 terminal types them, and the way out through the closing
// lines. The drop files come from the one builder the unit tests use too.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "../unit/drop_files.h"
#include "app_steps.h"
#include "harness.h"

namespace krv::e2e {

using testing::door32_sys;
using testing::door_sys;
using testing::dorinfo_def;
using testing::short_door_sys;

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

// What a caller of a door that cannot start sees (on standard output) before
// the door's own line for the board (on standard error).
inline constexpr std::string_view kCannotStartLine =
    "The KRv application generator cannot start just now; the sysop has been told why. Please call again later.";
// Both, as a pty that is standard output and error shows them: the caller's
// line (written with CR LF, which the pty's own LF to CR LF makes CR CR LF,
// a CR too many that no terminal shows), then "krvapp: <why>".
inline std::string refusal_output(std::string_view why) {
  return "\r\r\n" + std::string(kCannotStartLine) + "\r\r\nkrvapp: " + std::string(why) + "\r\n";
}

// krvapp --door `drop` in the door directory, the terminal taking CP437.
SessionOptions door_session(const DoorDir& door, const std::string& drop, std::vector<std::string> more = {});

// Pixel Kid's answers as a CP437 terminal types them (they give
// pixel_kid_app()); `enter` is the Enter key as the caller's client sends it.
FormAnswers pixel_kid_cp437(std::string_view enter = xterm::enter);

// From the menu (or, with `from`, from the field it waits in): Pixel Kid's
// answers from .. stop-1 (all by default); with every answer, waits until the
// menu is back.
void fill_artist(PtySession& s, std::size_t stop = SIZE_MAX, std::string_view enter = xterm::enter,
                 std::size_t from = 0);
// From the menu: quit, the end screen's Enter, the closing lines.
void door_quit(PtySession& s);

}  // namespace krv::e2e
