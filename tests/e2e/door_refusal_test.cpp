// A door that cannot start, cause by cause: the caller reads one plain line
// on standard output (nothing of the sysop's paths), the board gets the
// detail on standard error and the exit status, and krvapp.log has the
// reason. An ASCII caller's refusal is logged too.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "door_steps.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;

struct RefusalRow {
  const char* name;
  std::string drop;                            // DOOR32.SYS's bytes
  std::function<void(DoorDir&)> prepare = {};  // before the door starts
  int status;
  std::string caller_line;  // all the caller reads
  std::string board_line;   // on standard error, after "krvapp: " ("": none)
  std::string logged;       // in krvapp.log
};

constexpr const char* kNodeInUse = "Node 1 is in use by another session; please call again in a moment.";
constexpr const char* kAnsiNeeded =
    "The KRv application generator needs an ANSI terminal; please call again with ANSI.";

// The log is there already, as on any board after its first caller: a door
// refused for bad input writes to it but creates nothing.
void with_log(DoorDir& door) { door.dir.write("krvapp.log", ""); }

TEST(DoorRefusal, TheCallerReadsOneLineTheBoardAndTheLogTheReason) {
  const RefusalRow rows[] = {
      {"bad drop file", testing::Door32Sys{.comm_type = "x"}.text(), with_log, 2, std::string(kCannotStartLine),
       "door32.sys: line 1 (comm type): \"x\" is not a number",
       "node ?: cannot start: door32.sys: line 1 (comm type): \"x\" is not a number"},
      {"bad krvapp.conf", door32_sys(1, "Zed", 60),
       [](DoorDir& d) {
         with_log(d);
         d.dir.write("krvapp.conf", "colour = 7\n");
       },
       2, std::string(kCannotStartLine), "%DIR%/krvapp.conf:1: unknown key \"colour\"",
       "node 1: cannot start: %DIR%/krvapp.conf:1: unknown key \"colour\""},
      {"node in use", door32_sys(1, "Zed", 60), nullptr, 1, kNodeInUse, "node 1 is in use by another session",
       "node 1: cannot start: node 1 is in use by another session"},
      {"node directory not the door's", door32_sys(1, "Zed", 60),
       [](DoorDir& d) { std::filesystem::create_directory_symlink("/tmp", d.path("node1")); }, 1,
       "Node 1 cannot be used at the moment; the sysop has been told why.", "%DIR%/node1",
       "node 1: cannot start: %DIR%/node1"},
      {"ASCII caller", testing::Door32Sys{.emulation = "0"}.text(), nullptr, 0, kAnsiNeeded, "",
       "node 1: refused: caller \"Zed\" has an ASCII terminal, DOOR32.SYS says (the door needs ANSI)"},
  };
  for (const RefusalRow& r : rows) {
    SCOPED_TRACE(r.name);
    DoorDir door;
    if (r.prepare) r.prepare(door);
    door.drop("door32.sys", r.drop);
    auto fill = [&](std::string s) {
      for (std::size_t at; (at = s.find("%DIR%")) != std::string::npos;) s.replace(at, 5, door.dir.path());
      return s;
    };
    // Another session holds node 1, as the door's own lock does.
    const int held = ::open(door.path("node1.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (std::string(r.name) == "node in use") {
      ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
    AppDir out(AppDir::empty);
    SessionOptions o = door_session(door, "door32.sys");
    o.stdout_path = out.file("caller");
    PtySession s(o);
    EXPECT_EQ(s.wait_exit(5s), r.status);
    ::close(held);
    EXPECT_EQ(out.read("caller"), "\r\n" + r.caller_line + "\r\n") << "one plain line";
    EXPECT_EQ(r.caller_line.find(door.dir.path()), std::string::npos);
    const std::string board = r.board_line.empty() ? "" : "krvapp: " + fill(r.board_line);
    EXPECT_NE(s.output().find(board), std::string::npos) << s.output();
    EXPECT_NE(door.log().find(fill(r.logged)), std::string::npos) << door.log();
  }
}

}  // namespace
}  // namespace krv::e2e
