/*
 * Drives two callers at once through a door session on a running server, then checks what they
 * leave in the inbox, the log and the process table. Callers first get a port, start their server
 * on it and wait until it accepts connections, then pass its pid to the scenario. The process
 * checks rest on snapshots of /proc, so a single look can miss a process that is just starting or
 * ending. The scenario therefore polls for what finishes in its own time and reads the rest once.
 */
#include "line_steps.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace krv::e2e {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

// Entries of /proc whose names are all digits are processes. One that exits between the listing
// and the reading of its stat is left out, as is a zombie.
std::vector<pid_t> live_pids() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (auto st = proc_stat(pid); st && st->state != 'Z') pids.push_back(pid);
  }
  return pids;
}

}  // namespace

// Binding to port 0 lets the kernel pick the port, and getsockname reads it back. The socket is
// closed before returning, so the port is not reserved.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool wait_accepting(int port) {
  for (int i = 0; i < 500; ++i) {
    // Each attempt takes a new socket, since one whose connect failed cannot be relied on for
    // another try.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Returns -1 if the fork fails and 127 if the program cannot be executed. A tool killed by signal
// 9 gives 128 + 9 = 137.
int run_tool(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found;
  for (pid_t p : live_pids()) {
    // Climbs from each process towards pid 1 until a parent is `pid`. With 50 the parent of 60 and
    // 60 of 70, descendants(50) holds 60 and 70 but not 50. A process reparented outside the tree
    // is not found.
    for (pid_t up = p; up > 1;) {
      const auto st = proc_stat(up);
      if (!st) break;
      if (st->ppid == pid) {
        found.push_back(p);
        break;
      }
      up = st->ppid;
    }
  }
  return found;
}

std::vector<pid_t> processes_in(const std::string& dir) {
  std::vector<pid_t> found;
  for (pid_t p : live_pids()) {
    std::error_code ec;
    const std::string cwd = std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/cwd", ec).string();
    // The added slash keeps /tmp/ab from counting as inside /tmp/a. Processes whose link cannot be
    // read are skipped.
    if (!ec && (cwd == dir || cwd.starts_with(dir + "/"))) found.push_back(p);
  }
  return found;
}

std::string current_user() {
  const struct passwd* pw = ::getpwuid(::getuid());
  return pw ? pw->pw_name : "";
}

namespace {

// Waits up to `bound` until `done` holds.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    // The deadline is looked at only after a failed check, so `done` runs at least once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A box-drawing line of the intro in UTF-8 (U+2550) and in CP437 (0xCD).
constexpr std::string_view kUtf8Double = "\xe2\x95\x90", kCp437Double = "\xcd";

}  // namespace

void two_callers_one_hangs_up(const DoorDir& door, pid_t server, const LineCallers& callers) {
  PtySession one(callers.caller(1));
  // The first caller must be at the menu before the second connects, because the checks below
  // expect them as node 1 and node 2.
  ASSERT_NO_FATAL_FAILURE(to_menu(one));
  PtySession two(callers.caller(2));
  ASSERT_NO_FATAL_FAILURE(to_menu(two));
  EXPECT_EQ(one.output().find(kUtf8Double), std::string::npos) << "the first caller gets CP437";
  EXPECT_NE(one.output().find(kCp437Double), std::string::npos);
  EXPECT_EQ(two.output().find(kUtf8Double) != std::string::npos, callers.second_utf8);

  ASSERT_NO_FATAL_FAILURE(fill_artist(two, 3));
  // No Enter follows, so this fourth answer stays unfinished and the partial file is expected to
  // hold just three.
  two.send("555-01");
  ASSERT_NO_FATAL_FAILURE(fill_artist(one));
  two.hang_up();
  ASSERT_NO_FATAL_FAILURE(door_quit(one));
  one.send("x");
  // The door ends, the server closes the connection, the client ends.
  EXPECT_TRUE(one.wait_exit().has_value()) << one.screen().dump();
  // The hang-up is handled in the server's own time. Its end line must be in the log before the
  // inbox and the log are read below.
  EXPECT_TRUE(eventually([&] { return door.log().find("node 2: end: hang-up") != std::string::npos; })) << door.log();

  EXPECT_EQ(door.inbox(), (std::vector<std::string>{"AR-ART.APP", "ARTIST.APP.PARTIAL"}));
  EXPECT_EQ(door.inbox_file("AR-ART.APP"), pixel_kid_app());
  EXPECT_EQ(door.inbox_file("ARTIST.APP.PARTIAL"), pixel_kid_app(3));
  const std::string log = door.log();
  for (const std::string& line :
       {"node 1: start: caller \"" + current_user() + "\", DOOR32.SYS, 60 min left",
        "node 2: start: caller \"" + current_user() + "\", DOOR32.SYS, 60 min left",
        std::string("node 1: application delivered as AR-ART.APP"), std::string("node 1: end: quit"),
        std::string("node 2: unfinished application delivered as ARTIST.APP.PARTIAL")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_TRUE(eventually([&] { return descendants(server).empty(); }))
      << "the server's children: " << ::testing::PrintToString(descendants(server));
  EXPECT_EQ(processes_in(door.dir.path()), std::vector<pid_t>{});
}

}  // namespace krv::e2e
