// The interpreter's work done in this process, where the user names no
// interpreter of their own (COMSPEC unset, or naming our krvcmd): what krvcmd
// would do with a command line, less its process. REN is a rename here, a
// missing program gives krvcmd's message, and a program is started directly,
// with a ">nul" as its standard output on /dev/null. What is done here is
// exactly what krvcmd does; anything more (a batch file, another redirection)
// goes through krvcmd as before.
#pragma once

#include <string>
#include <string_view>

#include "dos/invocation.h"

namespace krv {

struct DirectCommand {
  enum class Kind {
    // More than is done here: "<interpreter> /C <text>" runs it.
    through_interpreter,
    // Nothing is left to run (an empty line, a REN, a program not found);
    // `message` is what krvcmd would have shown, with its CR LF, or empty.
    done,
    // `program` is to be started as krvcmd would start it; should its exec
    // fail, krvcmd's "Bad command or file name" (exec_failed_message) is shown.
    program,
  };
  Kind kind = Kind::done;
  std::string message;
  Invocation program;
};

// What krvcmd shows when the program it found cannot be executed.
std::string exec_failed_message();

// Takes `command_text` apart as krvcmd does, does a REN at once, looks for
// the program it names, and says what is left to do.
DirectCommand direct_command(std::string_view command_text);

}  // namespace krv
