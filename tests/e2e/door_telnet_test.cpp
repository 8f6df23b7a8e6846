// A caller through a real network hop: Debian's telnet server, started for
// each connection by socat (or inetd) listening on 127.0.0.1, runs the door
// (or krvapp-line, a standalone line); Debian's telnet client on a pty is
// the caller's terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "app_steps.h"
#include "door_steps.h"
#include "line_steps.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTelnetd = "/usr/sbin/telnetd";
constexpr const char* kTelnet = "/usr/bin/telnet";
constexpr const char* kSocat = "/usr/bin/socat";
constexpr const char* kInetd = "/usr/sbin/inetutils-inetd";

TEST(DoorTelnet, ACallerFillsTheArtistFormOverTelnet) {
  for (const char* tool : {kTelnetd, kTelnet, kSocat}) {
    ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing (tools/deps.sh installs it)";
  }
  DoorDir door;
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  // What the board runs for the caller: the door in its directory.
  const std::string script = door.path("door.sh");
  door.dir.write("door.sh",
                 "#!/bin/sh\ncd '" + door.dir.path() + "' || exit 1\nexec '" + kKrvappPath + "' --door door32.sys\n");
  ::chmod(script.c_str(), 0755);

  const int port = free_port();
  SessionOptions listener;
  listener.program = kSocat;
  listener.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                   "EXEC:" + std::string(kTelnetd) + " -h -E " + script + ",nofork"};
  PtySession board(listener);
  ASSERT_TRUE(wait_accepting(port));

  SessionOptions client;
  client.program = kTelnet;
  client.args = {"-8", "127.0.0.1", std::to_string(port)};
  client.cp437 = true;
  PtySession caller(client);
  ASSERT_NO_FATAL_FAILURE(to_menu(caller));
  ASSERT_NO_FATAL_FAILURE(fill_artist(caller));
  EXPECT_EQ(door.inbox(), std::vector<std::string>{"AR-ART.APP"});
  EXPECT_EQ(door.inbox_file("AR-ART.APP"), pixel_kid_app());
  ASSERT_NO_FATAL_FAILURE(door_quit(caller));
  caller.send("x");
  // The door ends, telnetd closes the connection, the client ends.
  EXPECT_TRUE(caller.wait_exit(10s).has_value()) << caller.screen().dump();
  EXPECT_NE(door.log().find("end: quit"), std::string::npos) << door.log();
}

// The telnet client of the nth caller of a line on `port`.
SessionOptions telnet_caller(int port) {
  SessionOptions client;
  client.program = kTelnet;
  client.args = {"-8", "127.0.0.1", std::to_string(port)};
  client.cp437 = true;
  return client;
}

// telnetd's login program, the line's launcher: the README's -E string.
std::string line_login(const DoorDir& door) { return std::string(kKrvappLinePath) + " --dir " + door.dir.path(); }

// A standalone line: socat listens and starts telnetd for each connection,
// telnetd runs krvapp-line as its login program. socat's EXEC splits its
// command at every blank, quotes or not, and socat takes one level of quotes
// off an address; so the README's recipe has socat's SYSTEM run a fixed
// command line, quoted twice (nothing of the caller's is in it).
TEST(LineTelnet, BehindSocatTwoCallersOneHangsUp) {
  for (const char* tool : {kTelnetd, kTelnet, kSocat}) {
    ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing (tools/deps.sh installs it)";
  }
  DoorDir door;
  const int port = free_port();
  SessionOptions listener;
  listener.program = kSocat;
  listener.args = {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                   "SYSTEM:'exec " + std::string(kTelnetd) + " -h -E \"" + line_login(door) + "\"',nofork"};
  PtySession line(listener);
  ASSERT_TRUE(wait_accepting(port));
  two_callers_one_hangs_up(door, line.pid(), {.caller = [&](int) { return telnet_caller(port); }});
}

// The same line from inetd: one line of its configuration (the README's).
TEST(LineTelnet, FromInetdTwoCallersOneHangsUp) {
  for (const char* tool : {kTelnetd, kTelnet, kInetd}) {
    ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing (tools/deps.sh installs it)";
  }
  DoorDir door;
  AppDir conf(AppDir::empty);
  const int port = free_port();
  conf.write("inetd.conf", "127.0.0.1:" + std::to_string(port) + " stream tcp nowait " + current_user() + " " +
                               kTelnetd + " telnetd -h -E \"" + line_login(door) + "\"\n");
  SessionOptions o;
  o.program = kInetd;
  // -d: in the foreground; -p with no file: no pid file.
  o.args = {"-d", "-p", conf.file("inetd.conf")};
  PtySession inetd(o);
  ASSERT_TRUE(wait_accepting(port)) << inetd.screen().dump();
  two_callers_one_hangs_up(door, inetd.pid(), {.caller = [&](int) { return telnet_caller(port); }});
}

}  // namespace
}  // namespace krv::e2e
