// What many callers at once cost: N door sessions at the menu, each on its
// own node and pty (N from the command line; 1, 50, 200 and 500 by default),
// a quarter of them typing 10 keys a second (cursor down), the others idle:
//  1. memory of each door process, averaged over the sessions: private
//     (pages no other process maps: Private_Clean + Private_Dirty; with one
//     session alone that counts the program's file pages too), private dirty
//     (its heap, stack and written data: what one more caller costs), PSS
//     and RSS;
//  2. the CPU time all of them use per second while none types;
//  3. key latency, from a key's bytes written to the first byte of the
//     answer: median and 90th percentile over every key typed;
//  4. the same latency for an echo program (this benchmark itself, started
//     with --echo: raw mode, every byte read written back) on the same pty
//     setup, as many sessions, the same share typing: the floor.
// The sessions are read with raw reads of their ptys in one poll loop, no
// terminal emulator in the timed path. Prints figures only.
//
//   bench_door_sessions [N...]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_steps.h"
#include "door_steps.h"
#include "raw_pty.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kTypingShare = 4;              // one session in four types
constexpr auto kKeyEvery = 100ms;            // 10 keys a second
constexpr int kRounds = 6;                   // of a second's typing each, doors and echoes in turn
constexpr std::string_view kKey = "\x1b[B";  // cursor down: the menu moves its bar

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// kB of the line `key` in /proc/PID/smaps_rollup.
long rollup_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return 0;
}

// One program on a pty of its own, read raw.
struct Session {
  int master = -1;
  pid_t pid = -1;
  std::string tail;  // the last bytes read, for the prompts looked for
  Clock::time_point last_byte{};
  std::optional<Clock::time_point> key_sent;  // a key waiting for its answer
  Clock::time_point next_key{};
};

Session start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
              const std::vector<std::string>& env) {
  Session s;
  s.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ::grantpt(s.master);
  ::unlockpt(s.master);
  const std::string slave = ::ptsname(s.master);
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ::ioctl(s.master, TIOCSWINSZ, &ws);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  s.pid = ::fork();
  if (s.pid == 0) {
    ::setsid();
    const int fd = ::open(slave.c_str(), O_RDWR);
    ::ioctl(fd, TIOCSCTTY, 0);
    for (int i = 0; i < 3; ++i) ::dup2(fd, i);
    if (fd > 2) ::close(fd);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::fcntl(s.master, F_SETFL, O_NONBLOCK);
  return s;
}

// Reads what waits on each session's pty for up to `wait`; a key's answer is
// timed at its first byte.
void pump(std::vector<Session>& all, std::chrono::milliseconds wait, std::vector<double>* latencies) {
  std::vector<pollfd> fds;
  for (const Session& s : all) fds.push_back({s.master, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return;
  const auto now = Clock::now();
  char buf[65536];
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
    Session& s = all[i];
    const ssize_t n = ::read(s.master, buf, sizeof buf);
    if (n <= 0) continue;
    s.last_byte = now;
    s.tail.append(buf, static_cast<std::size_t>(n));
    if (s.tail.size() > 8192) s.tail.erase(0, s.tail.size() - 4096);
    if (s.key_sent && latencies) latencies->push_back(ms(now - *s.key_sent));
    s.key_sent.reset();
  }
}

// Reads until every session has been quiet for `quiet` (at most `limit`).
void until_quiet(std::vector<Session>& all, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  for (auto& s : all) s.last_byte = Clock::now();
  while (Clock::now() < end) {
    pump(all, 20ms, nullptr);
    const auto now = Clock::now();
    if (std::all_of(all.begin(), all.end(), [&](const Session& s) { return now - s.last_byte >= quiet; })) return;
  }
}

struct Figures {
  double private_kb = 0, dirty_kb = 0, pss_kb = 0, rss_kb = 0;
  double idle_cpu_ms_per_s = 0;
  double p50_ms = 0, p90_ms = 0;
  std::size_t keys = 0;
};

// A share of the sessions types 10 keys a second for `period`; every key's
// latency is added to `latencies`.
void type_keys(std::vector<Session>& all, std::chrono::milliseconds period, std::vector<double>& latencies) {
  const auto start_at = Clock::now();
  for (std::size_t i = 0; i < all.size(); ++i) all[i].next_key = start_at + kKeyEvery * i / all.size();
  while (Clock::now() - start_at < period) {
    const auto now = Clock::now();
    for (std::size_t i = 0; i < all.size(); i += kTypingShare) {
      Session& s = all[i];
      if (now < s.next_key || s.key_sent) continue;
      s.next_key += kKeyEvery;
      s.key_sent = Clock::now();
      [[maybe_unused]] auto w = ::write(s.master, kKey.data(), kKey.size());
    }
    pump(all, 1ms, &latencies);
  }
  until_quiet(all, 200ms, 5s);
}

void percentiles(std::vector<double> latencies, Figures& f) {
  std::sort(latencies.begin(), latencies.end());
  f.keys = latencies.size();
  if (!latencies.empty()) {
    f.p50_ms = latencies[latencies.size() / 2];
    f.p90_ms = latencies[latencies.size() * 9 / 10];
  }
}

void memory_of(const std::vector<Session>& all, Figures& f) {
  for (const Session& s : all) {
    f.private_kb += rollup_kb(s.pid, "Private_Clean") + rollup_kb(s.pid, "Private_Dirty");
    f.dirty_kb += rollup_kb(s.pid, "Private_Dirty");
    f.pss_kb += rollup_kb(s.pid, "Pss");
    f.rss_kb += rollup_kb(s.pid, "Rss");
  }
  const double n = static_cast<double>(all.size());
  f.private_kb /= n;
  f.dirty_kb /= n;
  f.pss_kb /= n;
  f.rss_kb /= n;
}

// The CPU time the sessions use per second while they wait, read over 3 s.
void idle_cpu_of(std::vector<Session>& all, Figures& f) {
  auto cpu = [&] {
    double sum = 0;
    for (const Session& s : all) sum += krv::e2e::proc_stat(s.pid).value_or(krv::e2e::ProcStat{}).cpu_ms;
    return sum;
  };
  const double before = cpu();
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < 3s) pump(all, 100ms, nullptr);
  f.idle_cpu_ms_per_s = (cpu() - before) / (ms(Clock::now() - t0) / 1000);
}

void end_all(std::vector<Session>& all) {
  for (Session& s : all) ::close(s.master);
  for (Session& s : all) {
    for (int i = 0; i < 250 && ::waitpid(s.pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    ::kill(-s.pid, SIGKILL);
    ::waitpid(s.pid, nullptr, WNOHANG);
  }
}

std::vector<std::string> environment(const std::string& home) {
  return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home, "TERM=xterm-256color", "LANG=C.UTF-8"};
}

// `n` door sessions at the menu, and as many echo programs beside them. The
// doors' and the echoes' typing take turns, a second each, so that both are
// timed under the same load.
std::pair<Figures, Figures> doors_and_echoes(int n, const std::string& self) {
  krv::e2e::DoorDir door;
  std::vector<Session> doors, echoes;
  for (int i = 1; i <= n; ++i) {
    const std::string drop = "drop" + std::to_string(i) + "/door32.sys";
    door.drop(drop, krv::e2e::door32_sys(i, "Caller" + std::to_string(i), 60));
    const krv::e2e::SessionOptions o = krv::e2e::door_session(door, drop);
    doors.push_back(start(o.program, o.args, o.dir, environment(door.dir.path())));
    echoes.push_back(start(self, {"--echo"}, "", environment("/")));
  }
  until_quiet(doors, 500ms, 120s);
  int at_intro = 0;
  for (Session& s : doors) {
    if (s.tail.find(krv::e2e::kEnterPrompt) != std::string::npos) ++at_intro;
    [[maybe_unused]] auto w = ::write(s.master, "\r", 1);
  }
  until_quiet(doors, 1000ms, 120s);
  until_quiet(echoes, 100ms, 30s);
  if (at_intro != n) std::printf("(%d of %d door sessions reached the intro)\n", at_intro, n);
  Figures d, e;
  memory_of(doors, d);
  idle_cpu_of(doors, d);
  std::vector<double> door_keys, echo_keys;
  for (int round = 0; round < kRounds; ++round) {
    type_keys(doors, 1000ms, door_keys);
    type_keys(echoes, 1000ms, echo_keys);
  }
  percentiles(door_keys, d);
  percentiles(echo_keys, e);
  end_all(doors);
  end_all(echoes);
  return {d, e};
}

int echo_main() {
  struct termios t {};
  ::tcgetattr(STDIN_FILENO, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return 0;
    if (::write(STDOUT_FILENO, buf, static_cast<std::size_t>(n)) < 0) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--echo") return echo_main();
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 50, 200, 500};
  struct rlimit r {};
  ::getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &r);
  const std::string me = krv::bench::self_path();

  std::printf(
      "sessions  private kB  dirty kB  PSS kB  RSS kB  idle CPU ms/s | typing  keys  p50 ms  p90 ms | echo p50 ms  p90 "
      "ms  ratio "
      "p50\n");
  for (int n : counts) {
    const auto [d, e] = doors_and_echoes(n, me);
    std::printf("%8d  %10.1f  %8.1f  %6.1f  %6.1f  %13.2f | %6d  %4zu  %6.3f  %6.3f | %11.3f  %6.3f  %9.2f\n", n,
                d.private_kb, d.dirty_kb, d.pss_kb, d.rss_kb, d.idle_cpu_ms_per_s,
                (n + kTypingShare - 1) / kTypingShare, d.keys, d.p50_ms, d.p90_ms, e.p50_ms, e.p90_ms,
                e.p50_ms > 0 ? d.p50_ms / e.p50_ms : 0.0);
    std::fflush(stdout);
  }
  std::printf("(memory per door session, averaged)\n");
  return 0;
}
