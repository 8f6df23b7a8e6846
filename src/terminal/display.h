// What the user sees: the terminal, the TextScreen that says what it must
// show, and the TerminalView between them. A flush sends the terminal the
// cells that changed. Waiting on the terminal is here too, since a wake-up
// may be a resize or a continue after a stop, which repaints.
#pragma once

#include <optional>

#include "screen/text_screen.h"
#include "terminal/terminal.h"
#include "terminal/terminal_view.h"

namespace krv {

// Milliseconds on the steady clock: the time of the Console, its keyboard,
// its commands and the door.
std::int64_t monotonic_ms();
// The poll(2) timeout that wakes at `due` (monotonic_ms): 0 when it is past,
// -1 (no limit) for none.
int ms_until(std::optional<std::int64_t> due);

// One more descriptor a wait watches: a command's pty, for its output
// (POLLIN) and, when there is input for it, its room (POLLOUT).
struct WatchedFd {
  int fd = -1;
  short events = 0;
};

class Display {
 public:
  // Opens the terminal (TerminalError when there is none or it is too small)
  // and shows `view` on it at the size it has.
  Display(TerminalOptions terminal, ViewOptions view);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  TextScreen& screen() { return screen_; }
  Terminal& terminal() { return terminal_; }
  const ViewOptions& options() const { return view_.options(); }

  // Shows on the terminal what the screen holds now.
  void flush();
  // A flush, then the terminal's bell.
  void bell();

  // Waits up to timeout_ms (-1: no limit) on the terminal's input, the
  // signal pipe and `also`; paints nothing first. Returns true when `also`
  // is ready. Bytes a break held back go out as soon as the terminal has room.
  bool wait(int timeout_ms, WatchedFd also = {});
  // Acts on a resize or a continue after a stop signal (the wait does it too).
  void act_on_signals();

  // Hands the terminal back as it was found: colours reset, the cursor shown
  // (in `start_shape`, DECSCUSR, when known) below what the screen shows, the
  // modes restored. Whenever the terminal can still be written to, never
  // waiting on it longer than the ending grace. Once.
  void hand_back(std::optional<int> start_shape);

 private:
  Terminal terminal_;
  TextScreen screen_;
  TerminalView view_;
  bool handed_back_ = false;
};

}  // namespace krv
