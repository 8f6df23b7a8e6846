/*
 * Runs each statement as one counted step: the step is taken first, then the work is handed to the
 * Machine or its application file. The order matters, because a stop raised during the work must
 * name this statement and not the one before.
 */
#include "machine/statements.h"

#include "field/input_field.h"
#include "run/stop.h"

namespace krv {

void Statements::clear_screen() {
  steps_.next();
  machine_.clear_screen();
}

void Statements::move_cursor(int row, int col) {
  steps_.next();
  machine_.move_cursor(row, col);
}

void Statements::set_color(int fg) {
  steps_.next();
  machine_.set_color(fg);
}

void Statements::set_color(int fg, int bg) {
  steps_.next();
  machine_.set_color(fg, bg);
}

void Statements::print_line(std::string_view text) {
  steps_.next();
  machine_.print_line(text);
}

void Statements::run_command(std::string_view command_text) {
  steps_.next();
  machine_.run_command(command_text);
}

KeyString Statements::read_key() {
  steps_.next();
  return machine_.read_key();
}

std::string Statements::input_field() {
  steps_.next();
  // The Machine is passed twice over: its screen to show the answer, itself as the source of keys.
  return krv::input_field(machine_.screen(), machine_);
}

void Statements::wait_for_enter() {
  steps_.next();
  for (;;) {
    const KeyString k = machine_.read_key();
    if (k == key::enter) return;
    // Sleeps only when no key is waiting; other keys are dropped one after another without a
    // pause.
    if (k.empty()) machine_.wait_for_input();
    steps_.again();
  }
}

void Statements::jump() { steps_.next(); }

void Statements::end() {
  steps_.next();
  end_program();
}

void Statements::open_file(std::string_view name) {
  steps_.next();
  machine_.app_file().open(name);
}

void Statements::print_to_file(std::string_view line) {
  steps_.next();
  machine_.app_file().print_line(line);
}

void Statements::close_file() {
  steps_.next();
  machine_.app_file().close();
}

void Statements::delete_file(std::string_view name) {
  steps_.next();
  machine_.delete_file(name);
}

std::optional<std::string> Statements::rename_file(std::string_view from, std::string_view to) {
  steps_.next();
  const std::string command = "REN " + std::string(from) + " " + std::string(to);
  // "REN " and the blank between the names take 5 characters, so the two names may have 119
  // together; 120 stop the run.
  if (command.size() > kMaxCommandLine) stop_program("Illegal function call");
  return machine_.app_file().rename_written(from, to);
}

}  // namespace krv
