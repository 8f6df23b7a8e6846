/*
 * Turns the parsed command line into one action and an exit status. Help, version, usage errors
 * and the picture check are finished here; a drop file leads to run_door, and what remains is a
 * local run. A local run tests its directory and then its settings, and only then hands
 * run_session a session that opens the console on request.
 */
#include "app/app_main.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "door/door.h"
#include "flow/programs.h"
#include "fs/io.h"
#include "install/install.h"
#include "pictures/check.h"
#include "settings/settings.h"
#include "session/session.h"
#include "terminal/console.h"

namespace krv {
namespace {

void say(int fd, std::string_view text) { write_all(fd, text); }

// Run in the directory its programs are installed in: the quit sequence
// would delete the installed display programs.
bool in_installed_copy() {
  // With an error code current_path returns an empty path on failure instead of throwing, so the
  // test then gets "".
  std::error_code ec;
  return is_installed_programs_dir(std::filesystem::current_path(ec).string());
}

// The current terminal, the run's own ending.
class LocalSession : public Session {
 public:
  LocalSession(std::optional<Encoding> encoding, std::optional<int> escape_wait_ms) {
    options_.encoding = encoding;
    options_.lone_esc_ms = escape_wait_ms;
  }
  std::unique_ptr<Console> open_console() override { return std::make_unique<Console>(options_); }

 private:
  ConsoleOptions options_;
};

// Local mode, as the generator always ran: the current terminal, the current
// directory.
int run_local(const CommandLine& cl) {
  if (in_installed_copy()) {
    say(STDERR_FILENO,
        "krvapp: this is the directory krvapp's programs are installed in, and a run deletes the display programs of "
        "its "
        "directory; start krvapp-local to run it in a working folder of your own\n");
    return 1;
  }
  if (programs_in("").empty()) {
    say(STDERR_FILENO,
        "krvapp: this directory holds none of the generator's programs (KRVAPP.DAT, PREP.EXE, KRV1.EXE, ...); "
        "run it in its application directory, or start krvapp-local\n");
    return 1;
  }
  const auto settings = load_settings(std::string(kSettingsFile));
  // The variant holds either the settings or an error text; the std::get<Settings> calls below
  // rely on the return taken for the error.
  if (const auto* error = std::get_if<std::string>(&settings)) {
    say(STDERR_FILENO, "krvapp: " + *error + "\n");
    return 2;
  }
  LocalSession session(cl.encoding, std::get<Settings>(settings).escape_wait_ms);
  return run_session(session, std::get<Settings>(settings));
}

}  // namespace

int app_main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const CommandLine cl = parse_command_line(args);
  switch (cl.action) {
    case CommandLine::Action::help:
      say(STDOUT_FILENO, usage_text());
      return 0;
    case CommandLine::Action::version:
      say(STDOUT_FILENO, version_text());
      return 0;
    case CommandLine::Action::usage_error:
      say(STDERR_FILENO, "krvapp: " + cl.error + "\n\n" + usage_text());
      return 2;
    case CommandLine::Action::check_pictures:
      return check_pictures_command(cl.pictures_dir);
    case CommandLine::Action::run:
      break;
  }
  // door() is what makes *cl.door_file valid. A missing --data is passed on as "", and a missing
  // encoding compares unequal to utf8, so it counts as CP437 just as --cp437 does.
  if (cl.door())
    return run_door(
        DoorOptions{*cl.door_file, cl.data_dir.value_or(""), cl.idle_minutes, cl.encoding == Encoding::utf8});
  return run_local(cl);
}

}  // namespace krv
