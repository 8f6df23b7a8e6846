/*
 * Ends a run according to its kind: a stop prints its report, a break its message, a plain end
 * nothing, and the application file is closed in each case. After a stop or a break with a
 * terminal on both sides, a key is awaited. The console is handed back last because the output
 * before it may go through it.
 */
#include "console/ending.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/console.h"
#include "console/dos_files.h"

namespace krv {
namespace {

void write_stdout(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// The run is ending already: a failing close cannot stop it again.
void close_quietly() { app_file().close_at_end(); }

void wait_one_key(Console& console) {
  // Keys typed in the moment the report appeared are not the answer to it.
  console.flush();
  ::poll(nullptr, 0, 150);
  console.discard_typeahead();
  // A break request left from the run would otherwise end the wait at once.
  break_requested = 0;
  while (console.read_key().empty() && !break_requested && !signal_flags.terminate) console.wait_for_input();
}

}  // namespace

void finish_run(Console& console, const ProgramEnd& how) {
  const bool on_screen = ::isatty(STDOUT_FILENO) != 0;
  // Without a terminal on input, or once termination is requested, nobody could answer the prompt.
  const bool prompt = on_screen && ::isatty(STDIN_FILENO) && !signal_flags.terminate;
  auto out = [&](std::string_view bytes) {
    if (on_screen) {
      console.write_output(bytes);
    } else {
      write_stdout(bytes);
    }
  };

  switch (how.kind()) {
    case ProgramEnd::Kind::end:
      close_quietly();
      break;
    case ProgramEnd::Kind::stop:
      out("\r\n" + stop_report(how.message(), how.where()) + "\r\n");
      close_quietly();
      break;
    case ProgramEnd::Kind::brk:
      console.discard_typeahead();
      out(how.message());
      close_quietly();
      break;
  }
  if (how.kind() != ProgramEnd::Kind::end && prompt) {
    out("\r\n");
    out(kEndPrompt);
    wait_one_key(console);
    out("\r\n");
  }
  console.hand_back();
}

}  // namespace krv
