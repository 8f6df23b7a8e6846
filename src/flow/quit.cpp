/*
 * Plays the end of a run as a fixed row of statements: end screen, Enter, clean-up, closing lines.
 * The order matters, since the end screen is itself one of the programs that the clean-up deletes.
 */
#include "flow/quit.h"

#include <array>
#include <string>
#include <string_view>

#include "flow/prompts.h"
#include "machine/statements.h"

namespace krv {
namespace {

// Deleted in this order; the start-up data file is not among them.
// clang-format off
constexpr std::array<std::string_view, 12> kDeleted = {
    "FORMD1.EXE", "FORMD2.EXE", "PREP.EXE",   "KRV1.EXE",   "FORMC1.EXE",  "FORMC2.EXE",
    "FORMA1.EXE", "FORMA2.EXE", "FORMM1.EXE", "FORMM2.EXE", "MENUSCR.EXE", "KRVEND.EXE"};
// clang-format on

}  // namespace

void quit_sequence(Machine& machine, const Settings& settings, const EndWords* words) {
  Statements run(machine, label::quit);
  run.clear_screen();
  run.set_color(7, 0);
  run.run_command("KRVEND.EXE");
  if (words) {
    run.set_color(11, 0);
    for (const EndWords::Line& l : words->over_end_screen()) {
      run.move_cursor(l.row, l.col);
      run.print_line(l.text);
    }
    // Back to 7, 0, so that the prompt has the same colours with and without the extra lines.
    run.set_color(7, 0);
  }
  run.move_cursor(23, 23);
  run.print_line(enter_prompt);
  run.wait_for_enter();
  for (std::string_view name : kDeleted) run.delete_file(name);
  // Gives the data file back its start-up name, which is why kDeleted leaves it out.
  run.run_command("REN KRV.EXE KRVAPP.DAT");
  run.set_color(7, 0);
  run.clear_screen();
  const std::array<std::string, 7> closing = {
      "KRv APP GENERATOR CODED BY: ZERLIN",
      "ANSi'S DONE BY PALOVEX",
      "LAYOUT BY DRUSKA",
      "",
      "ZiP UP YOUR APP WiTH AT LEAST 3 PEiCES OF YOUR LATEST WORK",
      upload_line(settings),
      login_line(settings),
  };
  // Both arms give a vector by value, so the loop keeps the temporary alive until its last line.
  for (const std::string& line :
       words ? words->closing_lines() : std::vector<std::string>(closing.begin(), closing.end()))
    run.print_line(line);
  run.end();
}

}  // namespace krv
