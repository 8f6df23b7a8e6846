#include "terminal/commands.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "terminal/console.h"
#include "run/stop.h"

extern char** environ;

namespace krv {
namespace {

std::string own_directory() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The child's environment: a copy of ours, with the terminal type of the
// DOS console the command paints on.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "TERM=", 5) != 0) env.emplace_back(*e);
  }
  env.emplace_back("TERM=ansi");
  return env;
}

[[noreturn]] void fail_to_start(int err) {
  stop_program(err == ENOMEM || err == EAGAIN ? "Out of memory" : "Illegal function call");
}

}  // namespace

std::string interpreter_path() {
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "COMSPEC=", 8) == 0) return *e + 8;
  }
  return own_directory() + "/krvcmd";
}

void run_on_pty(Console& console, std::string_view command_text) {
  const std::string path = interpreter_path();
  const std::string argument(command_text);
  const std::vector<std::string> env = child_environment();

  std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>("/C"),
                             const_cast<char*>(argument.c_str()), nullptr};
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  TextScreen& screen = console.screen();
  // The visible cursor stands where the command starts writing.
  screen.set_cursor_shape(CursorShape::underline);
  console.flush();

  int master = -1;
  int slave = -1;
  struct winsize ws {};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  struct termios modes {};
  ::cfmakeraw(&modes);  // bytes reach the screen exactly as the program writes them
  if (::openpty(&master, &slave, nullptr, &modes, &ws) != 0) fail_to_start(errno);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, O_NONBLOCK);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(master);
    ::close(slave);
    fail_to_start(err);
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(master);
    ::close(slave);
    ::close(report[0]);
    ::close(report[1]);
    fail_to_start(err);
  }
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    if (slave > 2) ::close(slave);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGWINCH, SIGCONT, SIGCHLD, SIGHUP, SIGTERM, SIGPIPE, SIGQUIT}) ::sigaction(sig, &dfl, nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    const int err = errno;
    [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(slave);
  ::close(report[1]);
  signal_flags.command_pgid = pid;

  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);

  bool exited = false;
  // The console is ours again: the interpreter reaped, its terminal closed.
  auto take_console_back = [&] {
    int status = 0;
    while (!exited && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    signal_flags.command_pgid = 0;
    screen.set_cursor_shape(CursorShape::hidden);
  };
  if (got == static_cast<ssize_t>(sizeof err)) {
    take_console_back();
    fail_to_start(err);
  }

  AnsiDecoder& decoder = console.dos_output();
  decoder.reset(screen.attr());
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      const std::string replies = decoder.take_replies();
      if (!replies.empty()) [[maybe_unused]] auto w = ::write(master, replies.data(), replies.size());
      if (decoder.take_bell()) console.bell();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The output is all in; once the interpreter has ended we are done, even
      // if something it started still holds the terminal open.
      if (exited) break;
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        continue;  // one more read for what it wrote last
      }
      console.wait(master, -1);
      continue;
    }
    break;  // EIO: every writer has closed the terminal
  }
  take_console_back();

  // The Console goes on where the command left the cursor; row 25 lies below
  // the text area.
  if (screen.row() == kRows) screen.line_end();
}

}  // namespace krv
