// The benchmarks' own way of starting a program on a pseudo-terminal and
// reading it, with nothing in between: posix_spawn (a vfork and an exec), and
// raw reads of the master side, each one's time kept. Used alike for the
// program measured and for the floor it is measured against, so the reading
// costs both the same.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace krv::bench {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to);

// The CPU time of every reaped child of this process so far, in ms.
double children_cpu_ms();

struct Spawn {
  std::string program;
  std::vector<std::string> args;  // after argv[0]
  std::vector<std::string> env;   // "NAME=value"
  std::string dir;                // "" for ours
};

// A fresh 80 x 25 pseudo-terminal, and the program started on it as the
// leader of a session whose controlling terminal it is.
class RawPty {
 public:
  enum class Modes { as_opened, raw };
  explicit RawPty(Modes modes);
  ~RawPty();  // kills what is still running and reaps it
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;

  // False when it cannot be started.
  bool start(const Spawn& s);

  void send(std::string_view bytes);
  // Reads until nothing has come for `quiet`, or the terminal has closed.
  // Returns when the last byte came (the time of the call when none came).
  Clock::time_point read_until_quiet(std::chrono::milliseconds quiet);
  // Reads until the terminal has closed and the program has ended (at most
  // `limit`); returns when the last byte came, or the end when that is later.
  Clock::time_point read_to_end(std::chrono::milliseconds limit);
  // Waits for the program's end without reading; its exit status or -1.
  int wait_exit(std::chrono::milliseconds limit);

  int master_fd() const { return master_; }
  std::size_t bytes() const { return bytes_; }
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

 private:
  // One read of what is waiting; false when the terminal has closed.
  bool read_waiting(Clock::time_point& last);
  bool reap(int flags);

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  bool closed_ = false;
  std::size_t bytes_ = 0;
  std::string output_;
};

// The running benchmark's own path (/proc/self/exe), for starting it again
// in a mode of its own; "" when unknown.
std::string self_path();

// Runs `s` with both standard streams on /dev/null and waits for it (no terminal).
void run_detached(const Spawn& s);

// The least any program can do to show a display program's picture on a key:
// on its own terminal (standard input and output), it waits for one byte,
// starts `program` in `dir` on a fresh pty (RawPty) and copies what that
// writes to its standard output as it comes, until the program has ended.
// No screen, no render: the cost of the hops from the terminal and back and
// of the program's pty. Returns the exit status for main().
int relay(const std::string& program, const std::string& dir);

}  // namespace krv::bench
