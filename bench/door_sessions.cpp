// What many callers at once cost: 200 door sessions idle at the menu, each on
// its own node and pty, beside a single one:
//  1. memory of the door processes: PSS summed (shared pages counted once
//     between them) and RSS summed;
//  2. CPU time all of them use per second while they wait;
//  3. one key's latency (cursor down to the first byte of the answer) in one
//     session while the others wait, median over 50 keys.
// Prints figures only.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_steps.h"
#include "door_steps.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using krv::e2e::proc_stat;
using krv::e2e::PtySession;

// kB of the line `key` in /proc/PID/smaps_rollup.
long rollup_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return 0;
}

struct Figures {
  long pss_kb = 0, rss_kb = 0;
  double cpu_ms_per_s = 0;
  double key_ms = 0;
};

Figures measure(int sessions) {
  krv::e2e::DoorDir door;
  std::vector<std::unique_ptr<PtySession>> all;
  for (int n = 1; n <= sessions; ++n) {
    const std::string drop = "drop" + std::to_string(n) + "/door32.sys";
    door.drop(drop, krv::e2e::door32_sys(n, "Caller" + std::to_string(n), 60));
    all.push_back(std::make_unique<PtySession>(krv::e2e::door_session(door, drop)));
  }
  for (auto& s : all) {
    if (!s->wait_for_text(krv::e2e::kEnterPrompt, 60s)) std::printf("a session did not reach its intro\n");
    s->send("\r");
  }
  for (auto& s : all) krv::e2e::wait_menu(*s);
  std::this_thread::sleep_for(500ms);

  Figures f;
  for (auto& s : all) {
    f.pss_kb += rollup_kb(s->pid(), "Pss");
    f.rss_kb += rollup_kb(s->pid(), "Rss");
  }
  double before = 0, after = 0;
  for (auto& s : all) before += proc_stat(s->pid()).value_or(krv::e2e::ProcStat{}).cpu_ms;
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(3s);
  for (auto& s : all) after += proc_stat(s->pid()).value_or(krv::e2e::ProcStat{}).cpu_ms;
  f.cpu_ms_per_s = (after - before) / std::chrono::duration<double>(Clock::now() - t0).count();

  PtySession& one = *all.front();
  std::vector<double> times;
  for (int i = 0; i < 50; ++i) {
    const std::size_t seen = one.output().size();
    const auto t = Clock::now();
    one.send("\x1b[B");
    one.wait_for_output(seen, 5s);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    std::this_thread::sleep_for(20ms);  // let the whole answer arrive before the next key
    one.wait_for_output(one.output().size(), 0ms);
  }
  std::sort(times.begin(), times.end());
  f.key_ms = times[times.size() / 2];
  for (auto& s : all) s->hang_up();
  for (auto& s : all) s->wait_exit(5s);
  return f;
}

}  // namespace

int main() {
  const Figures one = measure(1);
  const Figures many = measure(200);
  std::printf("door sessions idle at the menu     1 session      200 sessions\n");
  std::printf("memory, PSS summed             %8ld kB   %10ld kB  (%.0f kB each)\n", one.pss_kb, many.pss_kb,
              static_cast<double>(many.pss_kb) / 200);
  std::printf("memory, RSS summed             %8ld kB   %10ld kB\n", one.rss_kb, many.rss_kb);
  std::printf("CPU while idle, all sessions   %8.2f ms/s %10.2f ms/s\n", one.cpu_ms_per_s, many.cpu_ms_per_s);
  std::printf("one key's latency, median      %8.2f ms   %10.2f ms\n", one.key_ms, many.key_ms);
  return 0;
}
