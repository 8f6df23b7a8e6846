#include "terminal/console.h"

#include <cstdlib>

#include "terminal/commands.h"
#include "terminal/term_names.h"

namespace krv {
namespace {

ViewOptions view_options(const ConsoleOptions& c) {
  ViewOptions o = view_options_from_env();
  if (c.encoding) o.encoding = *c.encoding;
  if (c.bbs_encoding) {
    o.encoding = *c.bbs_encoding;
    o.bbs = true;
    o.truecolor = false;
  }
  return o;
}

const char* term_name() {
  const char* t = std::getenv("TERM");
  return t ? t : "";
}

// A door's caller comes through a board over telnet or ssh; a local run
// knows an ssh login by the variables sshd sets.
bool over_a_network(const ConsoleOptions& c) {
  return c.bbs_encoding || std::getenv("SSH_CONNECTION") || std::getenv("SSH_TTY");
}

KeyDecoder::Options with_esc_wait(KeyDecoder::Options o, const ConsoleOptions& c) {
  o.lone_esc_ms = c.lone_esc_ms.value_or(over_a_network(c) ? KeyDecoder::network_gap_ms : KeyDecoder::quiet_gap_ms);
  return o;
}

KeyDecoder::Options key_options(const ConsoleOptions& c, const ViewOptions& v) {
  if (!c.bbs_encoding) {
    KeyDecoder::Options o = KeyDecoder::options_for(term_name(), v.encoding == Encoding::utf8);
    if (c.encoding) o.utf8 = *c.encoding == Encoding::utf8;
    return o;
  }
  KeyDecoder::Options o;
  o.utf8 = *c.bbs_encoding == Encoding::utf8;
  o.bbs = true;
  return o;
}

}  // namespace

Console::Console(ConsoleOptions o)
    : display_(o.terminal, view_options(o)),
      keys_(display_, with_esc_wait(key_options(o, display_.options()), o)),
      output_(display_.screen()) {
  Terminal& terminal = display_.terminal();
  // Normal cursor-key mode: the arrows come as CSI sequences, so the SS3 forms
  // can only be PuTTY's Ctrl+arrows.
  terminal.write_all("\x1b[?1l");
  // Ask for the cursor's shape, to give it back as found (the "default" shape
  // is a blinking block to xterm, whatever its user set). The answer comes
  // with the keys, whenever it comes; the first paint does not wait for it.
  // Not where ESC P is no string: a BBS caller's ANSI terminal, or the Linux
  // console, would show the rest.
  if (!display_.options().bbs && !term_in_family(term_name(), "linux")) terminal.write_all(kCursorShapeQuery);
}

Console::~Console() { hand_back(); }

KeyString Console::read_key() {
  display_.act_on_signals();
  return keys_.read_key();
}

void Console::wait_for_input(std::optional<std::int64_t> until) {
  std::optional<std::int64_t> due = keys_.deadline();
  if (until) due = std::min(due.value_or(*until), *until);
  display_.flush();
  // The caller reads the screen now: the disk may catch up, unwaited for.
  app_file().catch_up();
  display_.wait(ms_until(due));
}

void Console::write_output(std::string_view bytes) {
  output_.reset(screen().attr());
  output_.feed(bytes);
}

void Console::execute(std::string_view command_text) {
  run_on_pty(CommandSeat{display_, keys_, output_, commands_pty_}, command_text);
}

}  // namespace krv
