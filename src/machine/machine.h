// The machine the program's statements run on: the text screen, the keyboard,
// the command interpreter, the DOS console driver and the application file. The Console is the real
// one; the unit tests drive the flow and the forms on a double of it.
//
// The statements check their arguments as the original run-time did: a value
// out of range stops the run with "Illegal function call" and changes nothing.
// The TextScreen below takes only values in range.
#pragma once

#include <cstddef>
#include <string_view>

#include "dos/files.h"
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

  // Deletes the files `name` matches (delete_file); the open application
  // file is refused.
  void delete_file(std::string_view name);

  // The application file, output channel 1: one per run, open from a form's
  // start to its end, and closed by the end of the run whichever way it goes.
  AppFile& app_file() { return app_file_; }

 protected:
  // Runs a command line of at most 124 characters as "<interpreter> /C <text>"
  // would, its output painted on the screen (the Console does our own
  // interpreter's work itself). A failure to start stops the run.
  virtual void execute(std::string_view command_text) = 0;

 private:
  AppFile app_file_;
};

}  // namespace krv
