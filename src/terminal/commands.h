// Running a command line through the command interpreter, on a pseudo-terminal
// whose output paints the text screen as it arrives.
#pragma once

#include <string_view>

#include "dos/ansi_decoder.h"
#include "dos/command_pty.h"
#include "terminal/display.h"
#include "terminal/keyboard.h"

namespace krv {

// What a command runs on: the display its output paints, through the DOS
// console driver `output` (whose state, a saved cursor position, outlives
// the command), the keyboard its input comes from, and the pty between them,
// which every command of the run gets in turn.
struct CommandSeat {
  Display& display;
  Keyboard& keyboard;
  AnsiDecoder& output;
  CommandPty& pty;
};

// Runs `command_text` as "<interpreter> /C <command_text>" on a pty and waits
// for it, painting its output on the seat's screen. The interpreter not
// starting: "Out of memory" or "Illegal function call". What the command
// itself does is not looked at.
//
// When the interpreter is our own krvcmd (interpreter_is_ours), its work is
// done here instead (dos/direct_command.h): a REN is a rename, a program
// starts directly on its pty (a ">nul" on /dev/null), and what krvcmd would
// print is painted the same way; anything more goes to krvcmd.
void run_on_pty(const CommandSeat& seat, std::string_view command_text);

}  // namespace krv
