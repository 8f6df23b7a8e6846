#include "dos/pty_child.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/stop.h"

namespace krv {
namespace {

// Sets environment variables for the life of the object, then puts them back.
class EnvScope {
 public:
  ~EnvScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(InterpreterCommand, SlashCTheTextWithTermAnsiAndComspecOrKrvcmdBeside) {
  EnvScope env;
  env.set("COMSPEC", "/opt/dos/command");
  env.set("TERM", "xterm-256color");
  const Invocation line = interpreter_invocation("ren a.app b.app");
  EXPECT_EQ(line.path, "/opt/dos/command");
  EXPECT_EQ(line.argv, (std::vector<std::string>{"/opt/dos/command", "/C", "ren a.app b.app"}));
  EXPECT_EQ(
      std::count_if(line.env.begin(), line.env.end(), [](const std::string& e) { return e.starts_with("TERM="); }), 1);
  EXPECT_EQ(line.env.back(), "TERM=ansi");
  EXPECT_NE(std::find(line.env.begin(), line.env.end(), "COMSPEC=/opt/dos/command"), line.env.end());

  env.set("COMSPEC", nullptr);
  const std::string beside = interpreter_path();
  EXPECT_TRUE(beside.ends_with("/krvcmd")) << beside;
}

Invocation shell(const std::string& script) { return {"/bin/sh", {"/bin/sh", "-c", script}, {"PATH=/usr/bin:/bin"}}; }

// What the child wrote, up to its end (the terminal itself stays open here).
std::string read_all(PtyChild& child) {
  std::string out;
  char buf[256];
  bool ended = false;
  for (;;) {
    const ssize_t n = ::read(child.master_fd(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (ended) return out;
      ended = child.has_ended();  // then one more read for its last bytes
      if (!ended) ::usleep(1000);
    } else {
      return out;
    }
  }
}

TEST(PtyChild, RunsOnAnEightyByTwentyFivePtyAndIsReaped) {
  pid_t forked = -1;
  {
    PtyChild child;
    child.start(shell("stty size; tty >/dev/null && echo tty"), [&](pid_t pid) { forked = pid; });
    EXPECT_EQ(child.pid(), forked);
    // Raw mode: LF stays LF.
    EXPECT_EQ(read_all(child), "25 80\ntty\n");
  }
  EXPECT_EQ(::kill(forked, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The first `count` lines the child writes.
std::vector<std::string> read_lines(PtyChild& child, std::size_t count) {
  std::vector<std::string> lines;
  std::string part;
  char c;
  while (lines.size() < count) {
    const ssize_t n = ::read(child.master_fd(), &c, 1);
    if (n == 1) {
      if (c == '\n') {
        lines.push_back(std::exchange(part, {}));
      } else if (c != '\r') {
        part += c;
      }
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ::usleep(1000);
    } else {
      break;
    }
  }
  return lines;
}

TEST(PtyChild, EndsEveryProcessOfTheCommandThoughTheyIgnoreThePoliteSignals) {
  // A child and a grandchild that ignore SIGTERM, SIGHUP and SIGINT, one of
  // them in a session of its own; the command itself ends at once or never.
  const std::string kStubborn =
      "trap '' TERM HUP INT\n"
      "(trap '' TERM HUP INT; exec sleep 30) & echo $!\n"
      "setsid sh -c 'trap \"\" TERM HUP INT; exec sleep 30' </dev/null >/dev/null 2>&1 & echo $!\n";
  for (const char* end : {"exit 0", "exec sleep 30"}) {
    SCOPED_TRACE(end);
    pid_t leader = -1;
    std::vector<std::string> started;
    {
      PtyChild child;
      child.start(shell(kStubborn + end), [&](pid_t pid) { leader = pid; });
      started = read_lines(child, 2);
      ASSERT_EQ(started.size(), 2u);
    }
    for (const std::string& pid : started) {
      EXPECT_EQ(::kill(std::stoi(pid), 0), -1) << "process " << pid << " is left";
      EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_EQ(::kill(leader, 0), -1);
  }
}

// Whether `pid` runs (a zombie has ended).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A command never outlives the program that started it, even one killed with
// no chance to end it (SIGKILL): it goes too, whatever signals it ignores.
TEST(PtyChild, GoesWithTheProgramThatStartedItWhenThatIsKilled) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    ::close(report[0]);
    PtyChild child;
    child.start(shell("trap '' TERM HUP INT; echo deaf; exec sleep 30"));
    read_lines(child, 1);  // its signals are ignored from here on
    const pid_t pid = child.pid();
    [[maybe_unused]] auto n = ::write(report[1], &pid, sizeof pid);
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t command = -1;
  const ssize_t got = ::read(report[0], &command, sizeof command);
  ::close(report[0]);
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof command));
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !running(command);
    if (!gone) ::usleep(10000);
  }
  EXPECT_TRUE(gone) << "the command outlived the program that started it";
  if (!gone) ::kill(command, SIGKILL);
}

// Input the child did not read is still in its terminal after its end, even
// when it left the terminal in line mode with a line unfinished.
TEST(PtyChild, InputTheChildDidNotReadIsTakenBackAfterItsEnd) {
  struct Case {
    const char* script;  // prints "go" when it is ready for the input
    std::string input;
    std::string output_after_go, unread;
  };
  const Case cases[] = {
      {"echo go; dd bs=1 count=2 2>/dev/null", "abcd", "ab", "cd"},
      {"echo go; dd bs=1 count=4 2>/dev/null", "abcd", "abcd", ""},
      {"echo go", "a\x1b[Ab\r", "", "a\x1b[Ab\r"},
      {"stty icanon; echo go", "x\ry", "", "x\ry"},
  };
  for (const Case& c : cases) {
    PtyChild child;
    child.start(shell(c.script));
    std::string out;
    char buf[256];
    while (out.find("go\n") == std::string::npos) {
      const ssize_t n = ::read(child.master_fd(), buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      if (n <= 0) ::usleep(1000);
    }
    ASSERT_EQ(::write(child.master_fd(), c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    EXPECT_EQ(read_all(child), c.output_after_go) << c.script;
    EXPECT_EQ(child.take_unread_input(), c.unread) << c.script;
    EXPECT_EQ(child.take_unread_input(), "") << c.script;
  }
}

// With this program's signal handling in place (its handlers, SIGPIPE
// ignored), a command starts with every signal at its default and none blocked.
TEST(PtyChild, TheCommandStartsWithNoSignalIgnoredOrBlocked) {
  struct sigaction caught {
  }, saved[7];
  caught.sa_handler = [](int) {};
  const int signals[] = {SIGINT, SIGWINCH, SIGCONT, SIGCHLD, SIGHUP, SIGTERM, SIGQUIT};
  for (int i = 0; i < 7; ++i) ::sigaction(signals[i], &caught, &saved[i]);
  struct sigaction ignored {
  }, saved_pipe{};
  ignored.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignored, &saved_pipe);
  std::string seen;
  {
    PtyChild child;
    child.start({"/bin/grep", {"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {"PATH=/usr/bin:/bin"}});
    seen = read_all(child);
  }
  for (int i = 0; i < 7; ++i) ::sigaction(signals[i], &saved[i], nullptr);
  ::sigaction(SIGPIPE, &saved_pipe, nullptr);
  EXPECT_EQ(seen, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// The commands' pty goes from one command to the next: each finds it as a new
// one, whatever the last left (line mode with echo, another size, its
// standard streams non-blocking, keys it never read), and as its controlling
// terminal.
TEST(PtyChild, EachCommandOnTheCommandsPtyFindsItAsNew) {
  CommandPty pty;
  std::string first_tty;
  int witness = -1;
  {
    PtyChild child(pty);
    child.start(shell("tty; stty sane rows 5 cols 10; python3 -c 'import os; os.set_blocking(0, False)'"));
    first_tty = read_all(child);
    // Held open here, the pty keeps its number: a new one would get another.
    witness = ::dup(child.master_fd());
    const std::string keys = "left";
    ASSERT_EQ(::write(child.master_fd(), keys.data(), keys.size()), 4);
  }
  PtyChild child(pty);
  child.start(
      shell("tty; stty size; stty -a | grep -o -- '-icanon\\|-echo '; "
            "python3 -c 'import os; print(os.get_blocking(0)); os.set_blocking(0, False); "
            "print(len(os.read(0, 16)) if os.get_blocking(0) else \"nothing\")' 2>&1 | head -c 40; "
            ": </dev/tty && echo controlling"));
  EXPECT_EQ(read_all(child), first_tty + "25 80\n-icanon\n-echo \nTrue\nnothing\ncontrolling\n");
  ::close(witness);
}

// A pty some session still holds as its controlling terminal is not given
// to the next command: a new one is opened in its place.
TEST(CommandPty, OneASessionStillHoldsIsReplaced) {
  CommandPty pty;
  ASSERT_TRUE(pty.ready());
  const std::string held = ::ptsname(pty.master());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::setsid();
    ::ioctl(pty.slave(), TIOCSCTTY, 0);
    [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_TRUE(pty.ready());
  EXPECT_NE(::ptsname(pty.master()), held);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Free again, the pty now held goes on to the next command (held open
  // here, it keeps its number: a new one would get another).
  const std::string kept = ::ptsname(pty.master());
  const int witness = ::dup(pty.master());
  ASSERT_TRUE(pty.ready());
  EXPECT_EQ(::ptsname(pty.master()), kept);
  ::close(witness);
}

TEST(PtyChild, AFailedExecStopsTheRunWithTheChildReaped) {
  pid_t forked = -1;
  try {
    PtyChild child;
    child.start({"/nonexistent/krvcmd", {"/nonexistent/krvcmd", "/C", "x"}, {}}, [&](pid_t pid) { forked = pid; });
    FAIL() << "the start did not stop the run";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.kind(), ProgramEnd::Kind::stop);
    EXPECT_EQ(e.message(), "Illegal function call");
  }
  ASSERT_GT(forked, 0);
  EXPECT_EQ(::kill(forked, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace krv
