#include "flow/quit.h"

#include <array>
#include <string>
#include <string_view>

#include "machine/machine.h"
#include "dos/files.h"
#include "run/points.h"
#include "run/stop.h"
#include "flow/prompts.h"

namespace krv {
namespace {

// Deleted in this order; the start-up data file is not among them.
// clang-format off
constexpr std::array<std::string_view, 12> kDeleted = {
    "FORMD1.EXE", "FORMD2.EXE", "PREP.EXE",   "KRV1.EXE",   "FORMC1.EXE",  "FORMC2.EXE",
    "FORMA1.EXE", "FORMA2.EXE", "FORMM1.EXE", "FORMM2.EXE", "MENUSCR.EXE", "KRVEND.EXE"};
// clang-format on

}  // namespace

void quit_sequence(Machine& machine, const Settings& settings) {
  Steps steps(label::quit);
  steps.next();
  machine.clear_screen();
  steps.next();
  machine.set_color(7, 0);
  steps.next();
  machine.run_command("KRVEND.EXE");
  steps.next();
  machine.move_cursor(23, 23);
  steps.next();
  machine.print_line(enter_prompt);
  wait_for_enter(machine, steps);
  for (std::string_view name : kDeleted) {
    steps.next();
    delete_file(name);
  }
  steps.next();
  machine.run_command("REN KRV.EXE KRVAPP.DAT");
  steps.next();
  machine.set_color(7, 0);
  steps.next();
  machine.clear_screen();
  const std::array<std::string, 7> closing = {
      "KRv APP GENERATOR CODED BY: ZERLIN",
      "ANSi'S DONE BY PALOVEX",
      "LAYOUT BY DRUSKA",
      "",
      "ZiP UP YOUR APP WiTH AT LEAST 3 PEiCES OF YOUR LATEST WORK",
      upload_line(settings),
      login_line(settings),
  };
  for (const std::string& line : closing) {
    steps.next();
    machine.print_line(line);
  }
  steps.next();
  end_program();
}

}  // namespace krv
