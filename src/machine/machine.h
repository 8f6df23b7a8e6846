// The machine the program's statements run on: the text screen, the keyboard,
// the command interpreter and the DOS console driver. The Console is the real
// one; the unit tests drive the flow and the forms on a double of it.
//
// The statements check their arguments as the original run-time did: a value
// out of range stops the run with "Illegal function call" and changes nothing.
// The TextScreen below takes only values in range.
#pragma once

#include <cstddef>
#include <string_view>

#include "screen/keys.h"
#include "screen/text_screen.h"

namespace krv {

inline constexpr std::size_t kMaxCommandLine = 124;

class Machine : public KeySource {
 public:
  virtual TextScreen& screen() = 0;
  // Shows on the terminal what the screen holds now.
  virtual void flush() = 0;
  // Writes bytes through the console driver at the cursor, in the screen's
  // colours: CR and LF as controls, ANSI sequences, row 25 scrolling.
  virtual void write_output(std::string_view bytes) = 0;

  // The statements.
  void clear_screen();
  void move_cursor(int row, int col);
  void set_color(int fg);
  void set_color(int fg, int bg);
  void print_line(std::string_view text);
  // Runs `command_text` through the command interpreter and waits for it.
  // Longer than 124 characters: "Illegal function call", nothing run.
  void run_command(std::string_view command_text);

  // What a form tells whoever runs the machine: its application file is open
  // under `file_name`; the form has ended and its file, closed, has the name
  // `file_name` (the new one, or the old one when the rename was refused).
  // Nothing happens by default; a door delivers the file.
  virtual void form_opened(std::string_view file_name) { (void)file_name; }
  virtual void form_finished(std::string_view file_name) { (void)file_name; }

 protected:
  // Runs a command line of at most 124 characters: "<interpreter> /C <text>",
  // its output painted on the screen. A failure to start stops the run.
  virtual void execute(std::string_view command_text) = 0;
};

}  // namespace krv
