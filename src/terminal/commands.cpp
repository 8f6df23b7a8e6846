#include "terminal/commands.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dos/direct_command.h"
#include "dos/invocation.h"
#include "dos/pty_child.h"
#include "run/run.h"

namespace krv {
namespace {

constexpr char kEndOfText = '\x1a';

// A command's picture is shown when the command has ended, or when its output
// has paused this long: so the terminal gets no frame the picture paints over
// at once (the cleared screen before it, half a picture), yet a program that
// draws slowly shows its progress.
constexpr std::int64_t kHoldMs = 30;

// A break goes to the command's process group; a command it has not ended
// in this time is ended for it, whatever signals it ignores.
constexpr std::int64_t kBreakGraceMs = 500;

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
    the_run().signals().command_pgid = 0;
    screen_.set_cursor_shape(CursorShape::hidden);
  }
  void started(pid_t pid) {
    the_run().signals().command_broken = 0;
    the_run().signals().command_pgid = pid;
    started_ = true;
  }

 private:
  TextScreen& screen_;
  bool started_ = false;
};

// Where a byte of a command's input comes from.
enum class From : unsigned char { keyboard, console };

// The console's answers held for a command that does not read them: a
// program that asks (ESC[6n) without end and never reads gets no more.
constexpr std::size_t kAnswersHeld = 4096;

// The command's input: the keys typed while it runs and the console's answers
// to its queries (ESC[6n), written to its pty in the order they came, as the
// pty takes them. What the pty does not take waits here, the keys up to the
// keyboard buffer's size, the answers up to kAnswersHeld; more is dropped.
// Which of the bytes it did not read were keys is known from that order: the
// pty hands input out first in, first out, so what is left in it is the tail
// of what was written.
class CommandInput {
 public:
  explicit CommandInput(int pty) : pty_(pty) {}

  // Returns false when bytes were dropped for want of room.
  bool add(std::string_view bytes, From from) {
    if (bytes.empty()) return true;
    std::size_t& held = from == From::keyboard ? keys_held_ : answers_held_;
    const std::size_t room = (from == From::keyboard ? KeyDecoder::type_ahead : kAnswersHeld) - held;
    const std::string_view taken = bytes.substr(0, room);
    if (!taken.empty()) {
      if (queue_.empty() || queue_.back().from != from) queue_.push_back({from, {}});
      queue_.back().bytes += taken;
      held += taken.size();
    }
    write_queued();
    return taken.size() == bytes.size();
  }
  bool waiting() const { return !queue_.empty(); }
  // Whether anything was written to the pty, so that something may be left in it.
  bool wrote() const { return written_ > 0; }

  // Writes what the pty takes now.
  void write_queued() {
    while (!queue_.empty()) {
      Part& p = queue_.front();
      const ssize_t n = ::write(pty_, p.bytes.data(), p.bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // full (EAGAIN) or gone: the rest waits
      const auto written = static_cast<std::size_t>(n);
      log(p.from, written);
      (p.from == From::keyboard ? keys_held_ : answers_held_) -= written;
      p.bytes.erase(0, written);
      if (p.bytes.empty()) queue_.pop_front();
    }
  }

  // The keys among `unread` (what was left in the pty) and among what it
  // never took, in the order typed.
  std::string keys_left(std::string_view unread) const {
    std::string keys;
    std::size_t skip = written_ - std::min(written_, unread.size());  // bytes the command read
    std::size_t at = 0;
    for (const Span& w : log_) {
      const std::size_t read = std::min(skip, w.size);
      skip -= read;
      if (w.from == From::keyboard) keys += unread.substr(std::min(at, unread.size()), w.size - read);
      at += w.size - read;
    }
    for (const Part& p : queue_)
      if (p.from == From::keyboard) keys += p.bytes;
    return keys;
  }

 private:
  struct Part {
    From from;
    std::string bytes;
  };
  struct Span {
    From from;
    std::size_t size;
  };
  void log(From from, std::size_t n) {
    if (log_.empty() || log_.back().from != from) log_.push_back({from, 0});
    log_.back().size += n;
    written_ += n;
  }

  int pty_;
  std::deque<Part> queue_;
  std::size_t keys_held_ = 0;
  std::size_t answers_held_ = 0;
  std::vector<Span> log_;
  std::size_t written_ = 0;
};

// Paints what the child writes until it has ended and its output is all in,
// handing it the keys typed meanwhile; those it did not read go back to the
// keyboard buffer.
class CommandRun {
 public:
  CommandRun(const CommandSeat& seat, PtyChild& child)
      : seat_(seat), child_(child), master_(child.master_fd()), input_(master_) {
    seat_.output.reset(seat_.display.screen().attr());
  }

  void run() {
    for (;;) {
      // The run is ending (SIGTERM, SIGHUP, the terminal gone, a door's
      // limit), or a break was not obeyed in its time: the command is broken
      // off, and PtyChild ends whatever of it is left.
      if (the_run().terminating() || break_not_obeyed()) break;
      // Keys that find the command's input full are dropped with a bell.
      if (!exited_ && !input_.add(seat_.keyboard.take_raw(), From::keyboard)) seat_.display.bell();
      input_.write_queued();
      const ssize_t n = ::read(master_, buf_, sizeof buf_);
      if (n > 0) {
        paint(std::string_view(buf_, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // The output is all in; once the interpreter has ended we are done, even
        // if something it started still holds the terminal open.
        if (exited_) break;
        if (child_.has_ended()) {
          exited_ = true;
          continue;  // one more read for what it wrote last
        }
        wait();
        continue;
      }
      break;  // EIO: the terminal is gone
    }
    seat_.keyboard.give_back(input_.keys_left(input_.wrote() ? child_.take_unread_input() : std::string()));
  }

 private:
  bool break_not_obeyed() {
    if (!the_run().signals().command_broken) return false;
    if (!broken_at_) broken_at_ = monotonic_ms();
    return monotonic_ms() >= *broken_at_ + kBreakGraceMs;
  }

  void paint(std::string_view out) {
    if (at_eof_) return;
    last_output_ = monotonic_ms();
    held_ = true;
    if (const auto eof = out.find(kEndOfText); eof != std::string_view::npos) {
      out = out.substr(0, eof);
      at_eof_ = true;
    }
    seat_.output.feed(out);
    input_.add(seat_.output.take_replies(), From::console);
    if (seat_.output.take_bell()) seat_.display.bell();
  }

  // Waits for the child's output, a key, a signal or the keyboard's
  // deadline; the picture is shown once the output pauses for kHoldMs.
  void wait() {
    std::optional<std::int64_t> due = seat_.keyboard.deadline();
    if (broken_at_) due = std::min(due.value_or(*broken_at_ + kBreakGraceMs), *broken_at_ + kBreakGraceMs);
    int timeout = ms_until(due);
    if (held_) {
      const std::int64_t left = kHoldMs - (monotonic_ms() - last_output_);
      if (left > 0) {
        if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
      } else {
        held_ = false;
      }
    }
    if (!held_) seat_.display.flush();
    const short events = static_cast<short>(POLLIN | (input_.waiting() ? POLLOUT : 0));
    seat_.display.wait(timeout, WatchedFd{master_, events});
  }

  const CommandSeat& seat_;
  PtyChild& child_;
  const int master_;
  CommandInput input_;
  bool exited_ = false;
  // Ctrl+Z ends the text as every BBS display routine reads it: what follows
  // (an .ans file's SAUCE record) is not painted, for the rest of the command.
  bool at_eof_ = false;
  // The screen may have changes the terminal has not been sent (from before
  // the command, or its output, which came last at `last_output_`).
  bool held_ = true;
  std::int64_t last_output_ = monotonic_ms();
  std::optional<std::int64_t> broken_at_;  // when a break was passed on
  char buf_[4096];
};

// Starts `how` on its pty and paints its output until it ends; false when
// its exec failed and `failure` says so.
bool run_started(const CommandSeat& seat, const Invocation& how, PtyChild::ExecFailure failure) {
  TextScreen& screen = seat.display.screen();
  // The visible cursor stands where the command starts writing. Nothing goes
  // out now: what the screen holds before the command (often just cleared)
  // is shown with the command's picture and that cursor, in one write, once
  // it has ended or paused (a command that ends at once, or paints nothing,
  // costs the terminal nothing).
  screen.set_cursor_shape(CursorShape::underline);
  // In this order, so the child is reaped and its terminal closed before
  // the console is taken back.
  CommandHoldsConsole hold(screen);
  PtyChild child(seat.pty);
  if (!child.start(
          how, [&](pid_t pid) { hold.started(pid); }, failure)) {
    screen.set_cursor_shape(CursorShape::hidden);
    return false;
  }
  CommandRun(seat, child).run();
  return true;
}

// What the interpreter would have printed, at the cursor through the console
// driver, and the cursor hidden as after any command.
void show_message(const CommandSeat& seat, std::string_view message) {
  if (!message.empty()) {
    seat.output.reset(seat.display.screen().attr());
    seat.output.feed(message);
  }
  seat.display.screen().set_cursor_shape(CursorShape::hidden);
}

// The interpreter's work done here; false when the line is more than that
// and goes to the interpreter.
bool run_directly(const CommandSeat& seat, std::string_view command_text) {
  const DirectCommand direct = direct_command(command_text);
  switch (direct.kind) {
    case DirectCommand::Kind::through_interpreter:
      return false;
    case DirectCommand::Kind::done:
      show_message(seat, direct.message);
      return true;
    case DirectCommand::Kind::program:
      if (!run_started(seat, direct.program, PtyChild::ExecFailure::returns)) show_message(seat, exec_failed_message());
      return true;
  }
  return false;
}

}  // namespace

void run_on_pty(const CommandSeat& seat, std::string_view command_text) {
  // With no interpreter of the user's, ours is not started: this program
  // does its work.
  if (!interpreter_is_ours() || !run_directly(seat, command_text))
    run_started(seat, interpreter_invocation(command_text), PtyChild::ExecFailure::stops);
  // The Console goes on where the command left the cursor; row 25 lies below
  // the text area.
  TextScreen& screen = seat.display.screen();
  if (screen.row() == kRows) screen.line_end();
}

}  // namespace krv
