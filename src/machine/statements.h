// The program's statements as the flow and the forms write them: each one
// takes the next step of the current program point, then runs on the Machine,
// so a stop or a break names the statement it happened in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.h"
#include "run/points.h"

namespace krv {

class Statements {
 public:
  Statements(Machine& on, int label) : machine_(on), steps_(label) {}

  Machine& machine() { return machine_; }
  // Goes on under the point `label`, its steps counted from 1 again.
  void enter(int label) { steps_.enter(label); }

  // The Machine's statements, one step each.
  void clear_screen();
  void move_cursor(int row, int col);
  void set_color(int fg);
  void set_color(int fg, int bg);
  void print_line(std::string_view text);
  void run_command(std::string_view command_text);
  // One look at the keyboard: the key waiting, or none.
  KeyString read_key();
  // The typed-answer field at the cursor (input_field).
  std::string input_field();
  // Polls until the carriage return comes, dropping every other key: one
  // step, entered again at each poll.
  void wait_for_enter();
  // A step that runs nothing (the jump to the next label).
  void jump();
  [[noreturn]] void end();

  // The application file's statements (AppFile).
  void open_file(std::string_view name);
  void print_to_file(std::string_view line);
  void close_file();
  void delete_file(std::string_view name);
  // REN `from` `to` on the application file just closed: the command line's
  // 124-character rule ("Illegal function call"), then the rename done by the
  // file service (AppFile::rename_written), never by an interpreter. The name
  // the file now has; nullopt when REN refused it.
  std::optional<std::string> rename_file(std::string_view from, std::string_view to);

 private:
  Machine& machine_;
  Steps steps_;
};

}  // namespace krv
