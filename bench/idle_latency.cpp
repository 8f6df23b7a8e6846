// What waiting costs and how fast a key is answered, on the real program in a
// copy of the application directory:
//  1. CPU time used while it waits 5 s at the intro's Enter prompt (goal: under 10 ms);
//  2. time from a cursor-down written to the first byte of the menu's answer,
//     median and 99th percentile over 200 keys.
// Prints figures only; when the program does not get to its prompt it says so
// and ends with success, so the benchmark can be run at any stage.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrompt = "-[SLAM ENTER TO CONTiNUE]-";
constexpr const char* kCursorDown = "\x1b[B";
constexpr int kKeys = 200;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Takes in output until the program has been quiet for a moment.
void settle(krv::e2e::PtySession& s) {
  while (s.wait_for_output(s.output().size(), 20ms)) {
  }
}

}  // namespace

int main() {
  krv::e2e::AppDir app;
  krv::e2e::PtySession s(krv::e2e::krvapp_options(app.path()));

  if (!s.wait_for_text(kPrompt, 10s)) {
    std::printf("idle latency: the program showed no \"%s\" within 10 s; nothing measured\n%s", kPrompt,
                s.screen().dump().c_str());
    return 0;
  }

  // 1. Idle: the prompt is up and no key comes for 5 s.
  double before = krv::e2e::proc_stat(s.pid()).value_or(krv::e2e::ProcStat{}).cpu_ms;
  s.wait_for([](const krv::e2e::Screen&) { return false; }, 5s);
  double after = krv::e2e::proc_stat(s.pid()).value_or(krv::e2e::ProcStat{}).cpu_ms;
  std::printf("CPU time while waiting 5 s at the Enter prompt: %.0f ms (goal: under 10 ms)\n", after - before);

  // 2. Key to answer, in the menu.
  s.send("\r");
  if (!s.wait_for([](const krv::e2e::Screen& sc) { return sc.contains("quit to dos") && !sc.contains(kPrompt); },
                  10s)) {
    std::printf("key latency: no menu within 10 s of Enter; nothing measured\n%s", s.screen().dump().c_str());
    return 0;
  }
  // The menu is painted by a display program; let its last bytes arrive before timing.
  settle(s);

  std::vector<double> us;
  for (int i = 0; i < kKeys; ++i) {
    std::size_t seen = s.output().size();
    auto t0 = Clock::now();
    s.send(kCursorDown);
    if (!s.wait_for_output(seen, 2s)) {
      std::printf("key latency: no answer to cursor-down %d within 2 s\n", i + 1);
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    settle(s);  // the answer may come in more than one write
  }
  if (!us.empty()) {
    std::printf("cursor-down to first answer byte over %zu keys: median %.0f us, 99th percentile %.0f us\n", us.size(),
                percentile(us, 0.5), percentile(us, 0.99));
  }
  return 0;
}
