/*
 * Exercises a DOS-style command interpreter from the inside out: splitting a line into words and
 * redirections, finding the program it names, renaming files, running programs and batch files,
 * and finally the built binary. Most tests are tables of lines with their expected results. The
 * Krvcmd fixture gives each test its own current directory and a PATH of one bin/ directory, both
 * process-wide state that has to be set up before a line is run. Its run() calls the interpreter
 * inside the test process with descriptors 0 to 2 swapped, while the last test spawns the binary
 * and reads it through a pipe.
 */
#include "krvcmd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <gtest/gtest.h>

#include "temp_dir.h"

// Handed to posix_spawn below, so the spawned interpreter sees the PATH that SetUp has put in
// place.
extern char** environ;

namespace krv::cmd {
namespace {

namespace fs = std::filesystem;
using Kind = Redirection::Kind;
using Words = std::vector<std::string>;

// Words and redirections keep their own order whatever their mix: "prog <in.txt a >>log b" gives
// the words prog, a, b and then the input and append entries. A redirection without a target is
// still a parsed command, with an empty name; it becomes a syntax error only when the line is run.
TEST(KrvcmdParse, TakesRedirectionsFromAnywhereInTheLine) {
  struct Case {
    const char* line;
    Command command;
  };
  // clang-format off
  const Case cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"KRV >nul", {{"KRV"}, {{Kind::output, "nul"}}}},
      {"KRV>nul", {{"KRV"}, {{Kind::output, "nul"}}}},
      {"PREP > NUL:", {{"PREP"}, {{Kind::output, "NUL:"}}}},
      {"ren  KRVAPP.DAT\tKRV.EXE", {{"ren", "KRVAPP.DAT", "KRV.EXE"}, {}}},
      {"prog <in.txt a >>log b", {{"prog", "a", "b"}, {{Kind::input, "in.txt"}, {Kind::append, "log"}}}},
      {"a>b<c", {{"a"}, {{Kind::output, "b"}, {Kind::input, "c"}}}},
      {"x >> y > z", {{"x"}, {{Kind::append, "y"}, {Kind::output, "z"}}}},
      {"prog >", {{"prog"}, {{Kind::output, ""}}}},
      // Nothing else is syntax: no pipes, no variables, no quoting.
      {"REN DISTRO.APP |sh", {{"REN", "DISTRO.APP", "|sh"}, {}}},
      {"echo $(id);ls \"a b\" *", {{"echo", "$(id);ls", "\"a", "b\"", "*"}, {}}},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(parse_command_line(c.line), c.command) << c.line;
}

// The switch is taken in either case and its text may be attached, so "/CKRV1.EXE" gives
// "KRV1.EXE". Separate arguments are joined by one blank, but blanks inside a single argument are
// kept as they came.
TEST(KrvcmdParse, TheCommandLineFollowsSlashC) {
  struct Case {
    std::vector<const char*> argv;
    const char* line;
  };
  // clang-format off
  const Case cases[] = {
      {{"krvcmd", "/C", "REN ARTIST.APP MX-ART.APP"}, "REN ARTIST.APP MX-ART.APP"},
      {{"krvcmd", "/c", "KRV >nul"}, "KRV >nul"},
      {{"krvcmd", "/CKRV1.EXE"}, "KRV1.EXE"},
      {{"krvcmd", "/C", " two  blanks"}, " two  blanks"},
      {{"krvcmd", "KRV", ">nul"}, "KRV >nul"},
      {{"krvcmd", "/C"}, ""},
      {{"krvcmd"}, ""},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(command_line_of(static_cast<int>(c.argv.size()), c.argv.data()), c.line) << c.line;
}

using testing::content_of;
using testing::entries;

// A fresh current directory per test with a bin/ directory as the whole PATH.
class Krvcmd : public ::testing::Test {
 protected:
  // The relative "bin" lands in the test's own directory because dir_ is constructed before SetUp
  // is called. PATH gets the absolute form.
  void SetUp() override {
    fs::create_directory("bin");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    setenv("PATH", (dir_.path() / "bin").c_str(), 1);
  }
  // The environment outlives the fixture, so without this later tests in the same process would
  // search a bin/ directory that was only meant for this one.
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  // The call has to stay qualified: a plain make_file would find this method again and recurse
  // without end.
  static void make_file(const std::string& name, const std::string& content = "", mode_t mode = 0644) {
    testing::make_file(name, content, mode);
  }
  // A stand-in for a native program: shows its argv and copies its input,
  // with the shell's built-ins only, since PATH holds nothing but bin/.
  static void make_program(const std::string& name, int status = 0) {
    // The first line of output is the path the program was started by and its arguments, each
    // after one blank. The read loop ends only at end of input, so callers must give it a finite
    // standard input. A last line without a line end would not be copied.
    make_file(name,
              "#!/bin/sh\nprintf '%s' \"$0\"; for a; do printf ' %s' \"$a\"; done; printf '\\n'\n"
              "while IFS= read -r l; do printf '%s\\n' \"$l\"; done\nexit " +
                  std::to_string(status) + "\n",
              0755);
  }
  struct Run {
    int status;
    std::string out, err;
  };
  // Runs a line with standard input empty and standard output and error
  // caught in files outside the directory under test.
  Run run(const std::string& line) {
    const auto out_path = dir_.path().string() + ".out", err_path = dir_.path().string() + ".err";
    // The swap is made on descriptors rather than streams because started programs inherit
    // descriptors.
    const int saved[3] = {dup(0), dup(1), dup(2)};
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Descriptors 0 to 2 now hold the files, so the extra copies can go and are not passed on to
    // children.
    close(in);
    close(out);
    close(err);
    // Keep assertions out of this stretch: until the descriptors are restored, a failure message
    // would end up in the caught output. The call must also return here, so the case where the
    // interpreter turns into the program is left to the binary's own test.
    const int status = run_command_line(line);
    for (int fd = 0; fd < 3; ++fd) {
      dup2(saved[fd], fd);
      close(saved[fd]);
    }
    Run r{status, content_of(out_path), content_of(err_path)};
    fs::remove(out_path);
    fs::remove(err_path);
    return r;
  }

  // Declared before old_path_ and built before SetUp, it also lasts until after TearDown, so PATH
  // is restored while the directory object still exists.
  testing::TempCurrentDir dir_{"krv-cmd"};
  std::string old_path_;
};

// Directories are searched first and extensions second: KRV1 finds Krv1.exe here although bin/
// holds KRV1.COM, and .COM comes before .EXE only within one directory. The flag in Program is
// true for batch files, which are found without an execute bit; the plain name noexec is not.
TEST_F(Krvcmd, FindsProgramsInDosOrderWithoutRegardToCase) {
  make_file("Krv1.exe", "", 0755);
  make_file("krv1.bat");
  make_file("PREP.COM", "", 0755);
  make_file("prep.exe", "", 0755);
  make_file("Run.Bat");
  make_file("local", "", 0755);
  // A name with a leading dot is not found, whether or not the dot is typed.
  make_file(".HIDDEN.EXE", "", 0755);
  // A directory with a program's extension must not count as a program, which the DIR case checks.
  fs::create_directory("Dir.exe");
  make_file("bin/KRV1.COM", "", 0755);
  make_file("bin/TOOL.EXE", "", 0755);
  make_file("bin/tool", "", 0755);
  make_file("bin/plain", "", 0755);
  make_file("bin/noexec", "", 0644);
  // Ends in a slash and is also passed as the search path, so the expected results show that no
  // second slash is added.
  const std::string bin = (dir_.path() / "bin").string() + "/";
  struct Case {
    const char* name;
    std::optional<Program> program;
  };
  // clang-format off
  const Case cases[] = {
      {"KRV1", Program{"Krv1.exe", false}},  // the current directory before PATH
      {"krv1.BAT", Program{"krv1.bat", true}},
      {"prep", Program{"PREP.COM", false}},  // .COM before .EXE
      {"PREP.exe", Program{"prep.exe", false}},
      {"RUN", Program{"Run.Bat", true}},
      {"tool", Program{bin + "TOOL.EXE", false}},  // DOS names before the exact one
      {"plain", Program{bin + "plain", false}},
      {"./Krv1.exe", Program{"./Krv1.exe", false}},
      {"./KRV1.EXE", std::nullopt},  // a path is taken as it is
      {"local", std::nullopt},       // exact names from PATH only
      {"noexec", std::nullopt},
      {"HIDDEN", std::nullopt},
      {".HIDDEN", std::nullopt},
      {"DIR", std::nullopt},
      {"missing", std::nullopt},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(find_program(c.name, bin), c.program) << c.name;
  // With an empty search path only the current directory is left, and nothing there is called
  // tool.
  EXPECT_EQ(find_program("tool", ""), std::nullopt);
  // A directory that does not exist and an empty entry are passed over and the search goes on. The
  // parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(find_program("tool", "/nowhere::" + bin), (Program{bin + "TOOL.EXE", false}));
}

// REN writes its messages to standard output, so >nul hides the text while the status stays 1. An
// existing name in another case counts as a duplicate: mx-art.app is refused because MX-ART.APP is
// there. A redirection is no parameter, so "x>y" renames to x and also creates y.
TEST_F(Krvcmd, RenAndItsMessages) {
  struct Case {
    const char* line;
    int status;
    const char* out;
    // The expected names are in byte order, capitals before small letters, and include the bin
    // directory from SetUp.
    Words files;
  };
  // clang-format off
  const Case cases[] = {
      {"REN DISTRO.APP JD-ART.APP", 0, "", {"JD-ART.APP", "MX-ART.APP", "bin"}},
      {"rename distro.app jd-art.app", 0, "", {"MX-ART.APP", "bin", "jd-art.app"}},
      {"REN DISTRO.APP mx-art.app",
       1,
       "Duplicate file name or file not found\r\n",
       {"DiSTRO.APP", "MX-ART.APP", "bin"}},
      {"REN DISTRO.APP MX-ART.APP >nul", 1, "", {"DiSTRO.APP", "MX-ART.APP", "bin"}},
      {"REN MISSING.APP X.APP", 1, "Duplicate file name or file not found\r\n", {"DiSTRO.APP", "MX-ART.APP", "bin"}},
      {"REN DISTRO.APP |sh", 1, "Duplicate file name or file not found\r\n", {"DiSTRO.APP", "MX-ART.APP", "bin"}},
      {"REN DISTRO.APP ../x", 1, "Duplicate file name or file not found\r\n", {"DiSTRO.APP", "MX-ART.APP", "bin"}},
      {"REN DISTRO.APP $(id)", 0, "", {"$(id)", "MX-ART.APP", "bin"}},
      {"REN DISTRO.APP x>y", 0, "", {"MX-ART.APP", "bin", "x", "y"}},
      {"REN DISTRO.APP", 1, "Invalid number of parameters\r\n", {"DiSTRO.APP", "MX-ART.APP", "bin"}},
      {"REN DISTRO.APP x; rm -rf ~", 1, "Invalid number of parameters\r\n", {"DiSTRO.APP", "MX-ART.APP", "bin"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    make_file("DiSTRO.APP");
    make_file("MX-ART.APP");
    const Run r = run(c.line);
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
    EXPECT_EQ(r.err, "") << c.line;
    EXPECT_EQ(entries(), c.files) << c.line;
    // Each case must start from the same two files; a JD-ART.APP left by the first case would
    // spoil the listing of the second.
    for (const auto& n : entries())
      if (n != "bin") fs::remove(n);
  }
}

// A program's own exit status is passed through, while lines that cannot be started give 1 and a
// message on standard error. Input files are matched in any case, so IN.TXT opens In.Txt.
TEST_F(Krvcmd, RunsProgramsWithTheirArgumentsAndRedirections) {
  make_program("SHOW.EXE", 3);
  make_file("In.Txt", "first\nsecond\n");
  make_file("broken.exe", "not a program", 0644);
  struct Case {
    const char* line;
    int status;
    const char* out;
    const char* err;
  };
  // clang-format off
  const Case cases[] = {
      {"show a  b", 3, "SHOW.EXE a b\n", ""},
      {"SHOW <IN.TXT", 3, "SHOW.EXE\nfirst\nsecond\n", ""},
      {"SHOW x>NUL", 3, "", ""},
      {"show $(id) `id` ;id", 3, "SHOW.EXE $(id) `id` ;id\n", ""},
      {"", 0, "", ""},
      {"nope", 1, "", "Bad command or file name\r\n"},
      {"broken", 1, "", "Bad command or file name\r\n"},
      {"show <missing.txt", 1, "", "File not found\r\n"},
      {"show >nodir/out", 1, "", "Access denied\r\n"},
      {"show >", 1, "", "Syntax error\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Run r = run(c.line);
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
    EXPECT_EQ(r.err, c.err) << c.line;
  }
  // Checks that neither the NUL device nor the failed redirections left a file behind.
  EXPECT_EQ(entries(), (Words{"In.Txt", "SHOW.EXE", "bin", "broken.exe"}));
}

// An existing file is reused whatever case is typed, so both appends and the later replacement go
// to Log.Txt. A new file takes its name as typed.
TEST_F(Krvcmd, OutputRedirectionReplacesOrAppendsToTheFileOfAnyCase) {
  make_program("SHOW.EXE");
  make_file("Log.Txt", "old\n");
  EXPECT_EQ(run("SHOW one >>LOG.TXT").status, 0);
  EXPECT_EQ(run("SHOW two>>log.txt").status, 0);
  EXPECT_EQ(content_of("Log.Txt"), "old\nSHOW.EXE one\nSHOW.EXE two\n");
  EXPECT_EQ(run("SHOW three >LOG.txt").status, 0);
  EXPECT_EQ(content_of("Log.Txt"), "SHOW.EXE three\n");
  EXPECT_EQ(run("SHOW four >New.Txt").status, 0);
  EXPECT_EQ(content_of("New.Txt"), "SHOW.EXE four\n");
}

TEST_F(Krvcmd, BatchFilesRunTheirLinesAsCommands) {
  make_program("SHOW.EXE", 5);
  make_file("A.TXT");
  // Covers what a batch line may look like: a leading @, a remark, a label, indentation, an empty
  // line, and the 0x1A byte that ends the file early. Take care when editing the text after \x1a:
  // a hex escape swallows all hex digits that follow, so a command starting with a to f would
  // change the byte.
  make_file("Job.Bat",
            "@REM clean up\r\n:start\r\nREN a.txt B.TXT\r\n  SHOW one >>log\r\n\r\n@show two >>log\r\n\x1ashow never "
            ">>log\r\n");
  // These two use bare line feeds, so both kinds of line end are covered.
  make_file("FIRST.BAT", "second\nshow after >>log\n");
  make_file("second.bat", "show second >>log\n");
  EXPECT_EQ(run("job").status, 5);
  EXPECT_EQ(content_of("log"), "SHOW.EXE one\nSHOW.EXE two\n");
  EXPECT_TRUE(fs::exists("B.TXT"));
  // A batch file named in a batch file takes over: the rest is not run.
  fs::remove("log");
  EXPECT_EQ(run("first").status, 5);
  EXPECT_EQ(content_of("log"), "SHOW.EXE second\n");
}

// The built interpreter itself, when it can be found: $KRVCMD, else in the
// build tree above the tests.
std::string krvcmd_binary() {
  // A set variable is returned unchecked, so a wrong path shows up as a failed spawn and not as a
  // skipped test.
  if (const char* p = std::getenv("KRVCMD")) return p;
  std::error_code ec;
  // Two steps up from the executable, so /b/tests/t gives /b. If the link cannot be read the path
  // is empty and the candidates would become relative to the current directory, which is why ec is
  // checked in the loop.
  const auto build = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
  for (const auto& candidate : {build / "krvcmd", build / "interpreter" / "krvcmd"})
    if (!ec && fs::is_regular_file(candidate)) return candidate.string();
  return "";
}

TEST_F(Krvcmd, TheBinaryRunsOneCommandLine) {
  const std::string binary = krvcmd_binary();
  if (binary.empty()) GTEST_SKIP() << "krvcmd not found; set KRVCMD";
  make_file("ARTIST.APP");
  make_program("SHOW.EXE", 3);
  make_file("In.Txt", "first\n");
  make_file("broken.exe", "not a program", 0644);
  // Shows whose child it is: the test's when the interpreter became it, the
  // interpreter's when it was started and waited for.
  make_file("PARENT.EXE", "#!/bin/sh\necho \"$PPID\"\nexit 4\n", 0755);
  make_file("PARENT.BAT", "parent\n");
  const std::string me = std::to_string(getpid());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // "{krvcmd}" stands for the interpreter's process id
    Words files;
  };
  // The cases share one directory and depend on their order: the first REN uses up ARTIST.APP, so
  // the same line then fails, and "nope >out" creates the empty file that a later case appends to.
  const Words apps{"In.Txt", "PARENT.BAT", "PARENT.EXE", "SHOW.EXE", "bin", "broken.exe"};
  const auto with = [&](Words names) {
    names.insert(names.end(), apps.begin(), apps.end());
    std::sort(names.begin(), names.end());
    return names;
  };
  // clang-format off
  const Case cases[] = {
      {{"/C", "REN artist.app MX-ART.APP"}, 0, "", with({"MX-ART.APP"})},
      {{"/C", "REN artist.app MX-ART.APP"}, 1, "Duplicate file name or file not found\r\n", with({"MX-ART.APP"})},
      {{"/C", "nope >out"}, 1, "Bad command or file name\r\n", with({"MX-ART.APP", "out"})},
      {{}, 0, "", with({"MX-ART.APP", "out"})},
      // One program and nothing after it: the interpreter becomes the program,
      // with its arguments, redirections and exit status.
      {{"/C", "show a  b"}, 3, "SHOW.EXE a b\n", with({"MX-ART.APP", "out"})},
      {{"/C", "SHOW x <in.txt >>OUT"}, 3, "", with({"MX-ART.APP", "out"})},
      {{"/C", "parent"}, 4, me + "\n", with({"MX-ART.APP", "out"})},
      {{"/C", "parent >nul"}, 4, "", with({"MX-ART.APP", "out"})},
      {{"/C", "broken"}, 1, "Bad command or file name\r\n", with({"MX-ART.APP", "out"})},
      {{"/C", "show <missing.txt"}, 1, "File not found\r\n", with({"MX-ART.APP", "out"})},
      // A batch file's programs are started and waited for, as before.
      {{"/C", "parent.bat"}, 4, "{krvcmd}\n", with({"MX-ART.APP", "out"})},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The array only borrows its strings; binary and the case table both outlive the spawn. It
    // needs the closing null pointer.
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Actions are carried out in the child in the order they are added. Empty input lets SHOW.EXE
    // finish its read loop, and both output streams share one pipe, so the expected text covers
    // messages from either.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never report the end of
    // the output.
    close(pipe_fds[1]);
    std::string out;
    char buf[256];
    // Drained before waitpid, since a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string want = c.out;
    // The process id is known only after the spawn, so it is filled in here; 8 is the length of
    // the placeholder. With process id 4711 the expected text becomes "4711" and a line end.
    if (const auto at = want.find("{krvcmd}"); at != std::string::npos) want.replace(at, 8, std::to_string(pid));
    const std::string line = c.args.empty() ? "(none)" : c.args.back();
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status)) << line;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << line;
    EXPECT_EQ(out, want) << line;
    EXPECT_EQ(entries(), c.files) << line;
  }
  // Only the "SHOW x" case wrote here, through the name OUT, so the append reached the existing
  // file of another case.
  EXPECT_EQ(content_of("out"), "SHOW.EXE x\nfirst\n");
}

}  // namespace
}  // namespace krv::cmd
