#include "terminal/commands.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "dos/invocation.h"
#include "dos/pty_child.h"
#include "terminal/console.h"

namespace krv {
namespace {

constexpr char kEndOfText = '\x1a';

// A command's picture is shown when the command has ended, or when its output
// has paused this long: so the terminal gets no frame the picture paints over
// at once (the cleared screen before it, half a picture), yet a program that
// draws slowly shows its progress.
constexpr std::int64_t kHoldMs = 30;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// While the interpreter runs, breaks go to its process group and the visible
// cursor stands where it writes. Undone once the child is reaped and its
// terminal closed, whichever way the run goes on.
class CommandHoldsConsole {
 public:
  explicit CommandHoldsConsole(TextScreen& screen) : screen_(screen) {}
  CommandHoldsConsole(const CommandHoldsConsole&) = delete;
  CommandHoldsConsole& operator=(const CommandHoldsConsole&) = delete;
  ~CommandHoldsConsole() {
    if (!started_) return;
    signal_flags.command_pgid = 0;
    screen_.set_cursor_shape(CursorShape::hidden);
  }
  void started(pid_t pid) {
    signal_flags.command_pgid = pid;
    started_ = true;
  }

 private:
  TextScreen& screen_;
  bool started_ = false;
};

// Paints what the child writes until it has ended and its output is all in.
void paint_output(Console& console, PtyChild& child) {
  AnsiDecoder& decoder = console.dos_output();
  decoder.reset(console.screen().attr());
  const int master = child.master_fd();
  bool exited = false;
  // Ctrl+Z ends the text as every BBS display routine reads it: what follows
  // (an .ans file's SAUCE record) is not painted, for the rest of the command.
  bool at_eof = false;
  // The screen may have changes the terminal has not been sent (from before
  // the command, or its output, which came last at `last_output`).
  bool held = true;
  std::int64_t last_output = now_ms();
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      if (at_eof) continue;
      last_output = now_ms();
      held = true;
      std::string_view out(buf, static_cast<std::size_t>(n));
      if (const auto eof = out.find(kEndOfText); eof != std::string_view::npos) {
        out = out.substr(0, eof);
        at_eof = true;
      }
      decoder.feed(out);
      const std::string replies = decoder.take_replies();
      if (!replies.empty()) [[maybe_unused]]
        auto w = ::write(master, replies.data(), replies.size());
      if (decoder.take_bell()) console.bell();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The output is all in; once the interpreter has ended we are done, even
      // if something it started still holds the terminal open.
      if (exited) break;
      if (child.has_ended()) {
        exited = true;
        continue;  // one more read for what it wrote last
      }
      if (held) {
        const std::int64_t left = kHoldMs - (now_ms() - last_output);
        if (left > 0) {
          console.wait(master, static_cast<int>(left), false);
          if (signal_flags.terminate) break;
          continue;
        }
        held = false;
      }
      console.wait(master, -1);
      // The run is ending (SIGTERM, SIGHUP, the terminal gone): the command
      // is broken off, though it may ignore the signal passed on to it.
      if (signal_flags.terminate) break;
      continue;
    }
    break;  // EIO: every writer has closed the terminal
  }
}

}  // namespace

void run_on_pty(Console& console, std::string_view command_text) {
  const Invocation interpreter = interpreter_invocation(command_text);
  TextScreen& screen = console.screen();
  // The visible cursor stands where the command starts writing.
  // Only the cursor goes out now: what the screen holds before the command
  // (often just cleared) is shown with the command's picture, in one write.
  screen.set_cursor_shape(CursorShape::underline);
  console.flush_cursor();
  {
    // In this order, so the child is reaped and its terminal closed before
    // the console is taken back.
    CommandHoldsConsole hold(screen);
    PtyChild child;
    child.start(interpreter, [&](pid_t pid) { hold.started(pid); });
    paint_output(console, child);
  }
  // The Console goes on where the command left the cursor; row 25 lies below
  // the text area.
  if (screen.row() == kRows) screen.line_end();
}

}  // namespace krv
