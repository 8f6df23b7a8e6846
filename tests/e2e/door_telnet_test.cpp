// A caller through a real network hop: Debian's telnet server, started for
// each connection by socat listening on 127.0.0.1, runs the door; Debian's
// telnet client on a pty is the caller's terminal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "app_steps.h"
#include "door_steps.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTelnetd = "/usr/sbin/telnetd";
constexpr const char* kTelnet = "/usr/bin/telnet";
constexpr const char* kSocat = "/usr/bin/socat";

int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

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
  for (int i = 0; i < 200 && !accepts(port); ++i) std::this_thread::sleep_for(10ms);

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

}  // namespace
}  // namespace krv::e2e
