// Steps of the standalone line's tests: a real server (sshd, telnetd behind
// socat or inetd) on 127.0.0.1 and a free port, started by the test as its
// own process, and what is left of it once its callers are gone.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "door_steps.h"
#include "harness.h"

namespace krv::e2e {

inline constexpr const char* kKrvappLinePath = KRVAPP_LINE_PATH;

// A TCP port on 127.0.0.1 that nothing listens on just now.
int free_port();
// Waits up to 5 s until something accepts connections on `port`.
bool wait_accepting(int port);

// Runs `argv` to its end with no terminal; its exit status (or 128+signal).
int run_tool(const std::vector<std::string>& argv);

// The live processes, zombies left out, that descend from `pid` (its
// children, theirs, ...), whatever session they made for themselves.
std::vector<pid_t> descendants(pid_t pid);

// The live processes whose working directory is `dir` or below it.
std::vector<pid_t> processes_in(const std::string& dir);

// The name of the account the tests run as.
std::string current_user();

// Two callers at once on a line whose server is `server` (its pid) and whose
// door directory is `door`: the first (node 1) fills the artist form and
// quits, the second (node 2) hangs up in the form's fourth answer. Then:
// the inbox holds the application and the .PARTIAL, the log both sessions
// under the account's name, and nothing the calls started is left running.
// `caller(n)` is the client for the nth caller; a caller given `utf8` must
// get the pictures in UTF-8, the other in CP437.
struct LineCallers {
  std::function<SessionOptions(int n)> caller;
  bool second_utf8 = false;
};
void two_callers_one_hangs_up(const DoorDir& door, pid_t server, const LineCallers& callers);

}  // namespace krv::e2e
