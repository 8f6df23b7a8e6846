#include "terminal/ending.h"

#include <poll.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "run/run.h"
#include "terminal/console.h"

namespace krv {
namespace {

// The run is ending already: a failing close cannot stop it again.
void close_quietly(Console& console) { console.app_file().close_at_end(); }

// Keys typed in the moment the run ended are not the answer to the prompt:
// they are dropped after a short pause, before the prompt shows, so every key
// pressed once it can be read counts.
void prompt_for_key(Console& console, const std::function<void(std::string_view)>& out) {
  out("\r\n");
  console.flush();
  ::poll(nullptr, 0, 150);
  console.discard_typeahead();
  Run& run = the_run();
  run.end_taken();
  out(kEndPrompt);
  while (console.read_key().empty() && !run.end_requested() && !run.terminating()) console.wait_for_input();
  out("\r\n");
}

}  // namespace

void finish_run(Console& console, const ProgramEnd& how) {
  const bool on_screen = ::isatty(STDOUT_FILENO) != 0;
  const bool prompt = on_screen && ::isatty(STDIN_FILENO) && !the_run().terminating();
  // A redirected standard output is written under the same rules as the
  // terminal: a reader that stops reading does not hold up the ending.
  OutputChannel report(STDOUT_FILENO, OutputLimits{});
  auto out = [&](std::string_view bytes) {
    if (on_screen) {
      console.write_output(bytes);
    } else {
      report.write(bytes, Write::last);
    }
  };

  switch (how.kind()) {
    case ProgramEnd::Kind::end:
      close_quietly(console);
      break;
    case ProgramEnd::Kind::stop:
      out("\r\n" + stop_report(how.message(), how.where()) + "\r\n");
      close_quietly(console);
      break;
    case ProgramEnd::Kind::brk:
      console.discard_typeahead();
      out(how.message());
      close_quietly(console);
      break;
  }
  if (how.kind() != ProgramEnd::Kind::end && prompt) prompt_for_key(console, out);
  console.hand_back();
}

}  // namespace krv
