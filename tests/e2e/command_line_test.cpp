// krvapp's command line, run as a shell runs it: exit status, what goes to
// standard output and standard error, and a directory left as it was.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_steps.h"
#include "harness.h"

extern char** environ;

namespace krv::e2e {
namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// Runs krvapp in `dir` with `args`, standard input from /dev/null and no terminal.
Outcome run_krvapp(const std::string& dir, const std::vector<std::string>& args) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv = {const_cast<char*>(kKrvappPath)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(kKrvappPath, argv.data(), environ);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome o;
  // Standard error is small: read standard output to its end first.
  o.out = read_all(out[0]);
  o.err = read_all(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

TEST(KrvappCommandLine, StatusesAndStreams) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage_on_stdout, usage_on_stderr;
    std::string stderr_has;
  } cases[] = {
      {{"--help"}, 0, true, false, ""},
      {{"--version"}, 0, false, false, ""},
      {{"-x"}, 2, false, true, "krvapp: unknown option '-x'"},
      {{"foo"}, 2, false, true, "krvapp: unexpected argument 'foo'"},
      {{"--help", "extra"}, 2, false, true, "krvapp: unexpected argument 'extra'"},
  };
  for (const Case& c : cases) {
    AppDir dir;
    const std::vector<std::string> before = dir.files();
    const Outcome o = run_krvapp(dir.path(), c.args);
    const std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(o.status, c.status) << shown;
    EXPECT_EQ(o.out.find("Usage: krvapp") == 0, c.usage_on_stdout) << shown << "\n" << o.out;
    EXPECT_EQ(o.err.find("Usage: krvapp") != std::string::npos, c.usage_on_stderr) << shown << "\n" << o.err;
    if (!c.stderr_has.empty()) {
      EXPECT_EQ(o.err.find(c.stderr_has), 0u) << shown << "\n" << o.err;
    }
    EXPECT_EQ(c.status == 0 ? o.err : o.out, "") << shown << ": the other stream stays empty";
    EXPECT_EQ(dir.files(), before) << shown;
  }
  const Outcome v = run_krvapp(".", {"--version"});
  EXPECT_EQ(v.out.rfind("krvapp ", 0), 0u) << v.out;
  EXPECT_EQ(v.out.back(), '\n');
  EXPECT_EQ(v.out.find('\n'), v.out.size() - 1) << "one line";
}

TEST(KrvappCommandLine, AnEmptyDirectoryIsRefusedInOneLine) {
  AppDir empty(AppDir::empty);
  const Outcome o = run_krvapp(empty.path(), {});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  ASSERT_FALSE(o.err.empty());
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  EXPECT_NE(o.err.find("none of"), std::string::npos) << o.err;
  EXPECT_TRUE(empty.files().empty());
}

TEST(KrvappCommandLine, ProgramsMatchedWithoutRegardToCase) {
  // One program in lower case is enough to start as today; without a terminal
  // that start ends at once with the terminal's message, not the directory's.
  AppDir dir(AppDir::empty);
  dir.write("menuscr.exe", "");
  const Outcome o = run_krvapp(dir.path(), {});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.find("none of"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("terminal"), std::string::npos) << o.err;
}

// --utf8 and --cp437 in local mode: the terminal gets the character set
// asked for whatever the locale says, and the pictures read back as drawn.
TEST(KrvappCommandLine, TheCharacterSetChosenLocally) {
  struct Case {
    const char* option;
    const char* lang;
    bool terminal_cp437;  // what the terminal takes the bytes as
  } cases[] = {
      {"--utf8", "C", false},  // a UTF-8 terminal reached with no locale (ssh, a container)
      {"--cp437", "C.UTF-8", true},
  };
  for (const Case& c : cases) {
    AppRun run({}, {{"LANG", c.lang}}, [&](SessionOptions& o) {
      o.args = {c.option};
      o.cp437 = c.terminal_cp437;
    });
    run.to_menu();
    expect_screen(run.session, picture("MENUSCR"));
    if (HasFailure()) FAIL() << c.option << " under LANG=" << c.lang;
  }
}

TEST(KrvappCommandLine, CheckPicturesNamesEachFaultAndPassesTheShippedOnes) {
  const Outcome shipped = run_krvapp(".", {"--check-pictures", KRV_SCREENS_DIR});
  EXPECT_EQ(shipped.status, 0) << shipped.out << shipped.err;
  EXPECT_EQ(shipped.out, std::string(KRV_SCREENS_DIR) + ": 11 pictures, no fault\n");

  AppDir dir(AppDir::empty);
  dir.write("krv1.ans", "\x1b[0m\x1b[2J\x1b[25;1Hbottom\x1b[1;1H");
  dir.write("MenuScr.ANS", "\x1b[0m\x1b[2J\x1b[10;60H\x1b[1;37martist\x1b[1;1H");
  dir.write("KRV2.ANS", "");
  dir.write("notes.txt", "not a picture");
  const Outcome broken = run_krvapp(dir.path(), {"--check-pictures", "."});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "");
  EXPECT_EQ(broken.out,
            "./KRV2.ANS: names no display program (KRV1.ANS, MENUSCR.ANS, FORMA1.ANS, ... KRVEND.ANS)\n"
            "./MenuScr.ANS:11:60: the menu entry \"coder\" must stand here in dark grey on black\n"
            "./krv1.ans:25:1: row 25 must stay blank on black\n"
            ".: 3 pictures, 3 faults\n");

  const Outcome missing = run_krvapp(dir.path(), {"--check-pictures", "no-such-dir"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "krvapp: no-such-dir: not a directory that can be read\n");
}

}  // namespace
}  // namespace krv::e2e
