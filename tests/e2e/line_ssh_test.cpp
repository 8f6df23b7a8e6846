// A standalone line over SSH: Debian's sshd, started by the test with its own
// configuration and host key in a temporary directory on 127.0.0.1 and a
// free port, runs krvapp-line as the ForceCommand of the test's account (a
// key made by the test); Debian's ssh client on a pty is the caller.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "door_steps.h"
#include "line_steps.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSsh = "/usr/bin/ssh";
constexpr const char* kKeygen = "/usr/bin/ssh-keygen";

// sshd in the foreground, logging to its pty, for the life of the object.
class Sshd {
 public:
  explicit Sshd(const DoorDir& door) : dir_(AppDir::empty), port_(free_port()) {
    for (const char* key : {"host_key", "caller_key"}) {
      EXPECT_EQ(run_tool({kKeygen, "-q", "-t", "ed25519", "-N", "", "-f", dir_.file(key)}), 0) << key;
    }
    dir_.write("authorized_keys", dir_.read("caller_key.pub"));
    // The lines a sysop adds for the line's account (the README's recipe),
    // after what makes this sshd the test's own.
    dir_.write("sshd_config",
               "ListenAddress 127.0.0.1\nPort " + std::to_string(port_) + "\nHostKey " + dir_.file("host_key") +
                   "\nPidFile none\nAuthorizedKeysFile " + dir_.file("authorized_keys") +
                   "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                   "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                   "\nMatch User " +
                   current_user() + "\n    ForceCommand " + kKrvappLinePath + " --dir " + door.dir.path() +
                   "\n    AcceptEnv LANG LC_*\n    DisableForwarding yes\n" + "    PermitTTY yes\n");
    // As root, sshd wants the directory its unprivileged children chroot to,
    // which the package's service makes at boot.
    if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);
    SessionOptions o;
    o.program = kSshd;
    o.args = {"-D", "-e", "-f", dir_.file("sshd_config")};
    server_ = std::make_unique<PtySession>(o);
    EXPECT_TRUE(wait_accepting(port_)) << server_->screen().dump();
  }
  ~Sshd() {
    server_->signal(SIGTERM);
    server_->wait_exit(5s);
  }
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  pid_t pid() const { return server_->pid(); }

  // The real ssh client with the test's key, sending the caller's LANG.
  SessionOptions caller(const std::string& lang) const {
    SessionOptions o;
    o.program = kSsh;
    o.args = {"-tt",
              "-F",
              "/dev/null",
              "-i",
              dir_.file("caller_key"),
              "-p",
              std::to_string(port_),
              "-o",
              "StrictHostKeyChecking=no",
              "-o",
              "UserKnownHostsFile=/dev/null",
              "-o",
              "LogLevel=ERROR",
              "-o",
              "BatchMode=yes",
              "-o",
              "SendEnv=LANG",
              current_user() + "@127.0.0.1"};
    o.env["LANG"] = lang;
    o.cp437 = lang.find("UTF-8") == std::string::npos;
    return o;
  }

 private:
  AppDir dir_;
  int port_;
  std::unique_ptr<PtySession> server_;
};

TEST(LineSsh, TwoCallersOneHangsUpMidForm) {
  for (const char* tool : {kSshd, kSsh, kKeygen}) {
    ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing (tools/deps.sh installs it)";
  }
  DoorDir door;
  Sshd sshd(door);
  if (HasFailure()) return;
  // The first caller's locale is not UTF-8, the second's is: CP437 and UTF-8.
  two_callers_one_hangs_up(
      door, sshd.pid(), {.caller = [&](int n) { return sshd.caller(n == 1 ? "C" : "C.UTF-8"); }, .second_utf8 = true});
}

}  // namespace
}  // namespace krv::e2e
