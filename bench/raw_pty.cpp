/*
 * Starts programs by posix_spawn, on a pseudo-terminal or on /dev/null, and times the bytes they
 * write. Both kinds of start go through spawn_with, which gives the child a fresh session and
 * clean signal state. On a terminal, the sending and waiting methods share read_waiting, which
 * empties the master and records the end in closed_, and reap, which fills status_. A RawPty
 * expects a successful start before its waiting methods are called.
 */
#include "raw_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace krv::bench {
namespace {

// The pointers borrow from the strings, so the vector passed in must outlive the spawn call. The
// null at the end closes the list, as argv and envp require.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Every signal at its default and none blocked, in a session of its own.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags posix_spawn ignores the two signal sets above. SETSID also makes the
    // child's pid its process group id, which the destructor's kill relies on.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

pid_t spawn_with(const Spawn& s, posix_spawn_file_actions_t& actions) {
  // Runs after the file actions the caller has already added, and before the exec, so a relative
  // program path is looked up from this directory.
  if (!s.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, s.dir.c_str());
  std::vector<std::string> args{s.program};
  args.insert(args.end(), s.args.begin(), s.args.end());
  std::vector<char*> argv = pointers(args), envp = pointers(s.env);
  SpawnAttributes a;
  pid_t pid = -1;
  if (posix_spawn(&pid, s.program.c_str(), &actions, &a.attr, argv.data(), envp.data()) != 0) pid = -1;
  return pid;
}

}  // namespace

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double children_cpu_ms() {
  struct rusage u {};
  ::getrusage(RUSAGE_CHILDREN, &u);
  // 1 s and 250000 us give 1000 + 250 = 1250 ms.
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

RawPty::RawPty(Modes modes) {
  // Nonblocking, because read_waiting ends on EAGAIN; close-on-exec, so no child keeps the master
  // open.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ::ioctl(master_, TIOCSWINSZ, &ws);
  if (modes == Modes::raw) {
    struct termios t {};
    ::tcgetattr(master_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master_, TCSANOW, &t);
  }
}

RawPty::~RawPty() {
  // A negative status_ means the child has not been reaped, so its pid still belongs to it. The
  // minus sign kills its whole process group.
  if (pid_ > 0 && status_ < 0) {
    ::kill(-pid_, SIGKILL);
    reap(0);
  }
  if (master_ >= 0) ::close(master_);
}

bool RawPty::start(const Spawn& s) {
  if (master_ < 0) return false;
  const char* slave = ::ptsname(master_);
  if (!slave) return false;
  // Opened after the new session is made, the terminal becomes its
  // controlling one.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, slave, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  pid_ = spawn_with(s, actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid_ > 0;
}

void RawPty::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The terminal takes no more input for now. Reading its output meanwhile lets a program that
      // is blocked on writing go on and read its keys; otherwise both sides could wait on each
      // other.
      Clock::time_point ignored;
      read_waiting(ignored);
      struct pollfd p {
        master_, POLLOUT, 0
      };
      ::poll(&p, 1, 10);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

// Leaves `last` alone when nothing was read, so the caller's starting value stands.
bool RawPty::read_waiting(Clock::time_point& last) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      last = Clock::now();
      bytes_ += static_cast<std::size_t>(n);
      output_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    closed_ = true;  // EIO: no one holds the terminal any more
    return false;
  }
}

Clock::time_point RawPty::read_until_quiet(std::chrono::milliseconds quiet) {
  Clock::time_point last = Clock::now();
  while (!closed_ && read_waiting(last)) {
    struct pollfd p {
      master_, POLLIN, 0
    };
    // The quiet time starts again after each batch of output, so a program that keeps writing
    // keeps this call going.
    if (::poll(&p, 1, static_cast<int>(quiet.count())) == 0) break;
  }
  return last;
}

Clock::time_point RawPty::read_to_end(std::chrono::milliseconds limit) {
  const Clock::time_point until = Clock::now() + limit;
  Clock::time_point last = Clock::now();
  // The short poll below lets the limit be checked while nothing comes. The terminal can close
  // before the program has ended, so the reaping follows separately; it also brings the child into
  // children_cpu_ms.
  while (!closed_ && read_waiting(last) && Clock::now() < until) {
    struct pollfd p {
      master_, POLLIN, 0
    };
    ::poll(&p, 1, 5);
  }
  while (status_ < 0 && Clock::now() < until && !reap(WNOHANG)) ::poll(nullptr, 0, 1);
  return last;
}

int RawPty::wait_exit(std::chrono::milliseconds limit) {
  const Clock::time_point until = Clock::now() + limit;
  Clock::time_point ignored;
  while (status_ < 0 && Clock::now() < until) {
    // Output is still taken in, since a program blocked on a full terminal would never reach its
    // exit.
    if (!closed_) read_waiting(ignored);
    if (reap(WNOHANG)) break;
    struct pollfd p {
      master_, POLLIN, 0
    };
    ::poll(&p, closed_ ? 0 : 1, 1);
  }
  return status_;
}

bool RawPty::reap(int flags) {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, flags)) < 0 && errno == EINTR) {
  }
  if (got != pid_) return false;
  // Exit code 3 stays 3, and death by signal 9 gives 128 + 9 = 137; neither is negative, so
  // status_ < 0 keeps meaning not reaped.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::string self_path() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no terminating null, so the length comes from its result.
  return std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void run_detached(const Spawn& s) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const pid_t pid = spawn_with(s, actions);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (pid > 0)
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace krv::bench
