/*
 * Checks each statement's arguments before the screen, the files or the interpreter see them, so a
 * refused call leaves the screen as it was.
 */
#include "machine/machine.h"

#include "run/stop.h"

namespace krv {

void Machine::clear_screen() { screen().clear_screen(); }

void Machine::move_cursor(int row, int col) {
  // Rows and columns count from 1: row 0 stops the run, row kRows is still good.
  if (row < 1 || row > kRows || col < 1 || col > kCols) stop_program("Illegal function call");
  screen().move_cursor(row, col);
}

void Machine::set_color(int fg) {
  if (fg < 0 || fg > 31) stop_program("Illegal function call");
  screen().set_color(fg);
}

void Machine::set_color(int fg, int bg) {
  // Both colours are checked before either is set.
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15) stop_program("Illegal function call");
  screen().set_color(fg, bg);
}

void Machine::print_line(std::string_view text) { screen().print_line(text); }

void Machine::delete_file(std::string_view name) { krv::delete_file(name, app_file_); }

void Machine::run_command(std::string_view command_text) {
  // 124 characters still run; 125 stop.
  if (command_text.size() > kMaxCommandLine) stop_program("Illegal function call");
  execute(command_text);
}

}  // namespace krv
