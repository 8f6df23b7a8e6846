// A command's process on an 80 x 25 pseudo-terminal (dos/command_pty.h), in
// raw mode so its bytes arrive exactly as it writes them and the keys written
// to it reach it as typed: one of its own, or the commands' pty it is given,
// which goes on to the next command. The object owns the process and every
// process it starts (the slave side stays open here so that input the command
// did not read survives its end): however it goes out of scope, whatever of
// the command still runs is ended (a polite SIGTERM and SIGHUP, SIGKILL after
// end_grace) and the child is reaped. No process of a command outlives it;
// and should this process be killed with no chance to do so, the child gets
// SIGKILL from the kernel (PR_SET_PDEATHSIG).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "dos/command_pty.h"
#include "dos/invocation.h"

namespace krv {

class PtyChild {
 public:
  // How long what a command leaves behind may take to go after the polite signals.
  static constexpr std::chrono::milliseconds end_grace{200};

  // On a pty of its own, closed with it.
  PtyChild() : pty_(own_pty_) {}
  // On `pty`, which outlives it.
  explicit PtyChild(CommandPty& pty) : pty_(pty) {}
  // Waits for the child's end if it has not been reaped.
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // What a failed exec of the child does: stop the run (the interpreter
  // cannot start), or make start() return false with the child reaped and
  // the terminal left (a program the interpreter's work started here,
  // whose failure is the interpreter's message, not a stop).
  enum class ExecFailure { stops, returns };

  // Starts `how` in a session of its own on the pty, every signal at its
  // default, its standard output on `how.output` when that is given. The
  // child is made by vfork, so nothing of this process is copied for it.
  // `on_start` runs in this process as soon as the child exists (by then it
  // has begun its program or failed to).
  // A child that cannot be made stops the run with "Out of memory" when the
  // system lacks memory or processes, else "Illegal function call"; so does a
  // failed exec, unless `failure` says it returns. True when it runs.
  bool start(const Invocation& how, const std::function<void(pid_t)>& on_start = {},
             ExecFailure failure = ExecFailure::stops);

  // Non-blocking. The output and, written to it, the command's input.
  int master_fd() const { return master_; }
  pid_t pid() const { return pid_; }

  // Whether the child has ended; it stays unreaped (its process group
  // cannot be mistaken for another) until wait().
  bool has_ended();
  // Ends whatever of the command still runs, the child and every process
  // it started (its process group, and any that left it) and reaps the child.
  void wait();

  // What was written to the terminal as input and not read by anyone, in the
  // order written; taken out of the terminal. Meant for once the child has
  // ended: the terminal goes back to raw mode first, as a command that set up
  // line editing would otherwise hold back an unfinished line.
  std::string take_unread_input();

 private:
  CommandPty own_pty_;
  CommandPty& pty_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool ended_ = false;
};

}  // namespace krv
