#include "dos/pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/stop.h"

namespace krv {
namespace {

[[noreturn]] void fail_to_start(int err) {
  stop_program(err == ENOMEM || err == EAGAIN ? "Out of memory" : "Illegal function call");
}

// Our children other than `leader`: with this process a subreaper, whatever
// a command started and left behind (its orphans, also those that left its
// process group or session) is re-parented here. Ended ones are reaped.
std::vector<pid_t> others_left(CommandPty& pty, pid_t leader) {
  std::vector<pid_t> left;
  const std::string tasks = pty.children();
  const char* at = tasks.c_str();
  for (char* end; const long n = std::strtol(at, &end, 10); at = end) {
    const auto pid = static_cast<pid_t>(n);
    if (pid == leader) continue;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) left.push_back(pid);
  }
  return left;
}

std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// What the child needs between vfork and exec, made before the vfork.
struct Launch {
  int slave;
  const char* output;  // nullptr: standard output stays on the terminal
  sigset_t mask;       // the signal mask the program starts with
  const char* path;
  char* const* argv;
  char* const* envp;
  pid_t parent;            // this process
  volatile int error = 0;  // a failed exec's errno
};

// In the child between vfork and exec: it shares this process's memory, so
// it only makes system calls, and reports a failed exec through `l.error`.
[[noreturn]] void become_command(Launch& l) {
  // The command goes with this process, however this one ends (a SIGKILL
  // leaves no chance to end it): SIGKILL at once, which the exec keeps.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != l.parent) ::_exit(127);
  ::setsid();
  ::ioctl(l.slave, TIOCSCTTY, 0);
  ::dup2(l.slave, 0);
  ::dup2(l.slave, 1);
  ::dup2(l.slave, 2);
  if (l.slave > 2) ::close(l.slave);
  if (l.output) {
    const int out = ::open(l.output, O_WRONLY | O_NOCTTY);
    if (out >= 0 && out != 1) {
      ::dup2(out, 1);
      ::close(out);
    }
  }
  // The exec sets every signal this program catches back to its default; one
  // it ignores would stay ignored, and SIGPIPE is the one it ignores.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  ::sigprocmask(SIG_SETMASK, &l.mask, nullptr);
  ::execve(l.path, l.argv, l.envp);
  l.error = errno;
  ::_exit(127);
}

// The child, by vfork: this process waits until it has begun its program or
// failed to. Every signal is blocked meanwhile, so no handler of ours runs
// in the child while it shares our memory. -1 when none could be made, with
// errno saying why.
pid_t launch(Launch& l) {
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &l.mask);
  const pid_t pid = ::vfork();
  if (pid == 0) become_command(l);
  const int err = errno;
  ::pthread_sigmask(SIG_SETMASK, &l.mask, nullptr);
  errno = err;
  return pid;
}

}  // namespace

PtyChild::~PtyChild() { wait(); }

bool PtyChild::start(const Invocation& how, const std::function<void(pid_t)>& on_start, ExecFailure failure) {
  // What a command leaves running comes to us, not to init, to be ended.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Built before the vfork: the child only makes system calls.
  std::vector<char*> argv = pointers(how.argv);
  std::vector<char*> envp = pointers(how.env);

  if (!pty_.ready()) fail_to_start(errno);
  master_ = pty_.master();
  slave_ = pty_.slave();

  Launch l{slave_,    how.output.empty() ? nullptr : how.output.c_str(), {}, how.path.c_str(), argv.data(), envp.data(),
           ::getpid()};
  const pid_t pid = launch(l);
  if (pid < 0) fail_to_start(errno);
  pid_ = pid;
  if (on_start) on_start(pid);
  if (l.error == 0) return true;
  const int err = l.error;
  wait();
  if (failure == ExecFailure::stops) fail_to_start(err);
  return false;
}

bool PtyChild::has_ended() {
  if (!ended_ && pid_ > 0) {
    siginfo_t info{};
    ended_ = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }
  return ended_ || reaped_;
}

void PtyChild::wait() {
  if (pid_ > 0 && !reaped_) {
    // The child is not reaped yet, so its process group id is still ours to
    // signal. Whatever is left gets the polite signals and end_grace to go.
    const auto something_left = [&] { return !has_ended() || !others_left(pty_, pid_).empty(); };
    if (something_left()) {
      ::kill(-pid_, SIGTERM);
      ::kill(-pid_, SIGHUP);
      for (pid_t other : others_left(pty_, pid_)) {
        ::kill(other, SIGTERM);
        ::kill(other, SIGHUP);
      }
      const auto until = std::chrono::steady_clock::now() + end_grace;
      while (something_left() && std::chrono::steady_clock::now() < until) ::poll(nullptr, 0, 5);
      // Then for good: SIGKILL cannot be ignored. Each ended process may
      // leave orphans of its own, which come to us in turn.
      for (int round = 0; round < 100 && something_left(); ++round) {
        ::kill(-pid_, SIGKILL);
        for (pid_t other : others_left(pty_, pid_)) ::kill(other, SIGKILL);
        ::poll(nullptr, 0, 1);
      }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  master_ = slave_ = -1;
}

std::string PtyChild::take_unread_input() {
  std::string unread;
  if (slave_ < 0) return unread;
  struct termios modes {};
  if (::tcgetattr(slave_, &modes) == 0) {
    ::cfmakeraw(&modes);
    // A read returns what is there, or nothing, at once.
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &modes) != 0) return unread;
  } else {
    return unread;  // a read could wait
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(slave_, buf, sizeof buf);
    if (n > 0) {
      unread.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return unread;
}

}  // namespace krv
