#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/drop_file.h"
#include "door/inbox.h"
#include "door/node.h"
#include "door/door_log.h"
#include "drop_files.h"
#include "temp_dir.h"

namespace krv {
namespace {

using testing::Door32Sys;
using testing::DoorSys;
using testing::DoorSysForm;

// Ann Long on node 4, in the DOOR.SYS of `form`.
std::string ann_long(std::string seconds, std::string graphics = "GR", DoorSysForm form = DoorSysForm::lines31,
                     std::string alias = "") {
  return DoorSys{.node = "4",
                 .name = "Ann Long",
                 .seconds = std::move(seconds),
                 .minutes = "50",
                 .graphics = std::move(graphics),
                 .alias = std::move(alias),
                 .form = form}
      .text();
}

// The DOOR32.SYS of "Alias" on node 9 with 30 minutes, but for what `change` sets.
std::string door32_file(void (*change)(Door32Sys&) = nullptr) {
  Door32Sys d{.real_name = "Real", .alias = "Alias", .minutes = "30", .node = "9"};
  if (change) change(d);
  return d.text();
}

std::string first_lines(const std::string& s, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = s.find('\n', at) + 1;
  return s.substr(0, at);
}

TEST(DropFile, WhatEachFormatGives) {
  // clang-format off
  struct Case {
    std::string path, content;
    int node;
    std::string caller;
    long seconds;
    bool ansi;
  } cases[] = {
      {"door32.sys", door32_file(), 9, "Alias", 1800, true},
      {"/bbs/n1/DOOR32.SYS", door32_file([](Door32Sys& d) { d = {.comm_type = "0", .comm_handle = "0", .baud = "0",
                                                                 .software = "X", .user_number = "1",
                                                                 .real_name = "Real Name", .alias = "",
                                                                 .minutes = "30", .emulation = "0", .node = "1"}; }),
       1, "Real Name", 1800, false},
      {"DOOR.SYS", ann_long("2990"), 4, "Ann Long", 2990, true},
      {"door.sys", ann_long("2990", "NG", DoorSysForm::lines52, "Annie"), 4, "Annie", 2990, false},
      {"door.sys", ann_long("60", "GR", DoorSysForm::lines52, ""), 4, "Ann Long", 60, true},
      // LF alone, blanks around the values.
      {"dorinfo12.def", "BBS\nSam\nSysop\nCOM0\n0 BAUD\n0\n Bob \nByte\nLyon\n1\n20\n 15 \n", 12, "Bob Byte", 900,
       true},
      {"DORINFO1.DEF", testing::DorinfoDef{.last = "", .graphics = "0", .minutes = "15"}.text(), 1, "Bob", 900, false},
      // Odd values a board may write: time overspent (none left), time
      // without bound (a day at most, never an overflow), node 0 (the local one).
      {"door32.sys", door32_file([](Door32Sys& d) { d.minutes = "-5"; d.node = "0"; }), 0, "Alias", 0, true},
      {"door32.sys", door32_file([](Door32Sys& d) { d.minutes = "9223372036854775807"; d.node = "1"; }), 1, "Alias",
       86400, true},
      {"DOOR.SYS", ann_long("-30"), 4, "Ann Long", 0, true},
      {"DOOR.SYS", ann_long("9223372036854775807"), 4, "Ann Long", 86400, true},
      // What DOS tools and boards leave after the 31 lines: a ^Z (the DOS end
      // of a text file), blank lines, a few lines more; and a DOOR32.SYS
      // ending in ^Z.
      {"DOOR.SYS", ann_long("2990") + "\x1a", 4, "Ann Long", 2990, true},
      {"DOOR.SYS", ann_long("2990") + "\r\n\r\n", 4, "Ann Long", 2990, true},
      {"DOOR.SYS", ann_long("2990") + "x\r\n", 4, "Ann Long", 2990, true},
      {"DOOR.SYS", first_lines(ann_long("2990", "GR", DoorSysForm::lines52, "Annie"), 40), 4, "Ann Long", 2990, true},
      {"DOOR.SYS", ann_long("2990", "GR", DoorSysForm::lines52, "Annie") + "\x1a\r\n", 4, "Annie", 2990, true},
      {"door32.sys", door32_file() + "\x1a", 9,
       "Alias", 1800, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DropFileResult r = parse_drop_file(c.path, c.content);
    ASSERT_TRUE(std::holds_alternative<DropFile>(r)) << c.path << ": " << std::get<std::string>(r);
    const DropFile& d = std::get<DropFile>(r);
    EXPECT_EQ(d.node, c.node) << c.path;
    EXPECT_EQ(d.caller, c.caller) << c.path;
    EXPECT_EQ(d.seconds_left, c.seconds) << c.path;
    EXPECT_EQ(d.ansi, c.ansi) << c.path;
  }
}

TEST(DropFile, WhatIsWrongAndWhere) {
  // clang-format off
  struct Case {
    std::string path, content, says;
  } cases[] = {
      {"door32.sys", "", "door32.sys: the file is empty (DOOR32.SYS has 11 lines)"},
      {"door32.sys", "\x1a", "door32.sys: the file is empty (DOOR32.SYS has 11 lines)"},
      {"door32.sys", testing::crlf_text({"2", "5", "38400"}), "door32.sys: line 4 is missing (DOOR32.SYS has 11 lines, this one 3)"},
      {"door32.sys", testing::crlf_text({"2", "5", "38400", "\x1a", "Board"}), "door32.sys: line 4 is missing"},
      {"door32.sys", door32_file([](Door32Sys& d) { d.node = "x"; }), "door32.sys: line 11 (node number): \"x\" is not a number"},
      {"door32.sys", door32_file([](Door32Sys& d) { d.node = "-1"; }), "door32.sys: line 11 (node number): \"-1\" is not a number"},
      {"door32.sys", door32_file([](Door32Sys& d) { d.node = "9999999"; }), "door32.sys: line 11 (node number): out of range"},
      {"door32.sys", door32_file([](Door32Sys& d) { d.minutes = "3O"; }), "door32.sys: line 9 (minutes left): \"3O\" is not a number"},
      {"door32.sys", door32_file([](Door32Sys& d) { d.comm_type = "telnet"; }), "door32.sys: line 1 (comm type): \"telnet\" is not a number"},
      {"DOOR.SYS", first_lines(ann_long("2990"), 21),
       "DOOR.SYS: line 22 is missing (DOOR.SYS has 31 lines, or 52, this one 21)"},
      {"DOOR.SYS", [] { return DoorSys{.comm_port = "38400", .form = DoorSysForm::lines31}.text(); }(), "DOOR.SYS: line 1 (comm port)"},
      {"DOOR.SYS", ann_long("lots"), "DOOR.SYS: line 18 (seconds left): \"lots\" is not a number"},
      {"DORINFOx.DEF", "", "DORINFOx.DEF: the node in the name DORINFOn.DEF is not a number"},
      {"exitinfo.bbs", "", "exitinfo.bbs: not a drop file this door reads"},
      // Control bytes from the file or its name reach the sysop's terminal escaped.
      {"door32.sys", door32_file([](Door32Sys& d) { d.node = "\x1b[2J\xc2\x9b\""; }),
       "door32.sys: line 11 (node number): \"\\x1b[2J\\xc2\\x9b\\\"\" is not a number"},
      {"drop\x1b]2;x\x07/door32.sys", "", "drop\\x1b]2;x\\x07/door32.sys: the file is empty"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DropFileResult r = parse_drop_file(c.path, c.content);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.says;
    EXPECT_EQ(std::get<std::string>(r).find(c.says), 0u) << std::get<std::string>(r);
  }
}

// From the disk: a regular file of at most a megabyte, or the reason.
TEST(DropFile, WhatIsReadFromTheDisk) {
  testing::TempCurrentDir dir("krv-drop-file");
  const std::string door32 = door32_file();
  ::mkdir("fine", 0755);
  testing::make_file("fine/door32.sys", door32);
  ::mkdir("padded", 0755);
  testing::make_file("padded/door32.sys", door32 + std::string(2 << 20, ' '));
  ::mkdir("one-line", 0755);
  testing::make_file("one-line/door32.sys", std::string(3 << 20, '2'));
  ::mkdir("fifo", 0755);
  ::mkfifo("fifo/door32.sys", 0644);
  struct Case {
    const char* path;
    const char* says;  // "": read
  } cases[] = {
      {"fine/door32.sys", ""},
      {"padded/door32.sys", "padded/door32.sys: too large for a drop file (over 1 MB)"},
      {"one-line/door32.sys", "one-line/door32.sys: too large for a drop file (over 1 MB)"},
      {"fifo/door32.sys", "fifo/door32.sys: not a regular file"},
      {"gone/door32.sys", "gone/door32.sys: cannot be read (No such file or directory)"},
  };
  for (const Case& c : cases) {
    const DropFileResult r = read_drop_file(c.path);
    if (*c.says) {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.path;
      EXPECT_EQ(std::get<std::string>(r), c.says);
    } else {
      ASSERT_TRUE(std::holds_alternative<DropFile>(r)) << std::get<std::string>(r);
      EXPECT_EQ(std::get<DropFile>(r).caller, "Alias");
    }
  }
}

TEST(Inbox, NumberedNames) {
  // clang-format off
  struct Case {
    std::string name;
    int n;
    std::string want;
  } cases[] = {
      {"JQ-ART.APP", 1, "JQ-ART.APP"},
      {"JQ-ART.APP", 2, "JQ-ART-2.APP"},
      {"JQ-ART.APP", 10, "JQ-ART-10.APP"},
      {"J.Q-CODE.APP", 3, "J.Q-CODE-3.APP"},
      {"ARTIST.APP.PARTIAL", 1, "ARTIST.APP.PARTIAL"},
      {"ARTIST.APP.PARTIAL", 2, "ARTIST-2.APP.PARTIAL"},
      {"-ART.APP", 2, "-ART-2.APP"},
      {"NODOT", 2, "NODOT-2"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.want) << c.name << " " << c.n;
}

// Delivers the file `from` of the current directory to its "inbox" as `name`.
std::optional<std::string> deliver(const std::string& from, const std::string& name, const std::string& tag = "t") {
  const Descriptor here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const Inbox inbox(here.get(), "inbox", tag, 0600);
  return inbox.deliver(here.get(), from, name);
}

TEST(Inbox, DeliveryNeverReplaces) {
  testing::TempCurrentDir dir("krv-inbox");
  ::mkdir("inbox", 0755);
  testing::make_file("inbox/JQ-ART.APP", "first");
  testing::make_file("inbox/JQ-ART-2.APP", "second");
  testing::make_file("JQ-ART.APP", "third");
  EXPECT_EQ(deliver("JQ-ART.APP", "JQ-ART.APP"), "JQ-ART-3.APP");
  EXPECT_EQ(testing::content_of("inbox/JQ-ART.APP"), "first");
  EXPECT_EQ(testing::content_of("inbox/JQ-ART-2.APP"), "second");
  EXPECT_EQ(testing::content_of("inbox/JQ-ART-3.APP"), "third");
  EXPECT_EQ(testing::entries(), std::vector<std::string>{"inbox"}) << "moved, not copied";
  EXPECT_FALSE(deliver("GONE.APP", "GONE.APP"));
}

// An inbox on another file system (a link to a shared folder): the file is
// copied there whole, numbered as ever, and only then removed from the node.
TEST(Inbox, DeliveryToAnotherFileSystem) {
  testing::TempCurrentDir dir("krv-inbox-xdev");
  char other[] = "/dev/shm/krv-inbox-XXXXXX";
  if (!::mkdtemp(other)) GTEST_SKIP() << "no /dev/shm";
  struct stat here {
  }, there{};
  ::stat(".", &here);
  ::stat(other, &there);
  if (here.st_dev == there.st_dev) {
    std::filesystem::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  std::filesystem::create_directory_symlink(other, "inbox");
  testing::make_file("inbox/JQ-ART.APP", "first");
  testing::make_file("JQ-ART.APP", "second\r\n");
  EXPECT_EQ(deliver("JQ-ART.APP", "JQ-ART.APP"), "JQ-ART-2.APP");
  EXPECT_EQ(testing::content_of("inbox/JQ-ART-2.APP"), "second\r\n");
  EXPECT_EQ(testing::content_of("inbox/JQ-ART.APP"), "first");
  EXPECT_EQ(testing::entries(), std::vector<std::string>{"inbox"});
  std::vector<std::string> there_now;
  for (const auto& e : std::filesystem::directory_iterator(other)) there_now.push_back(e.path().filename().string());
  std::sort(there_now.begin(), there_now.end());
  EXPECT_EQ(there_now, (std::vector<std::string>{"JQ-ART-2.APP", "JQ-ART.APP"})) << "no copy left behind";
  std::filesystem::remove_all(other);
}

// Many nodes delivering the same name at the same instant, round after
// round: every application arrives whole under a name of its own.
TEST(Inbox, SameNameFromManyNodesAtOnce) {
  testing::TempCurrentDir dir("krv-inbox-race");
  ::mkdir("inbox", 0755);
  constexpr int kNodes = 8, kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> nodes;
    for (int n = 0; n < kNodes; ++n) {
      const std::string mine = "node" + std::to_string(n) + ".APP";
      testing::make_file(mine, "round " + std::to_string(round) + " node " + std::to_string(n) + "\r\n");
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(go[1]);
        char c;
        [[maybe_unused]] auto r = ::read(go[0], &c, 1);  // all start when the pipe closes
        ::_exit(deliver(mine, "JQ-ART.APP", std::to_string(n)) ? 0 : 1);
      }
      nodes.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : nodes) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
  }
  std::set<std::string> contents;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator("inbox")) {
    ++files;
    contents.insert(testing::content_of(e.path().string()));
  }
  EXPECT_EQ(files, kNodes * kRounds);
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kNodes * kRounds)) << "none overwritten";
  EXPECT_EQ(testing::entries(), std::vector<std::string>{"inbox"});
}

// Runs `argv` to its end, its output thrown away; its wait status.
int run(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  return status;
}

// A node's directory as a session leaves it (a finished application, a
// form's file never finished, a program's copy, a directory a program made),
// in the data directory `data`, with its inbox there or, for `other`, a link
// to a directory on another file system.
void leave_node(const std::string& data, const std::string& other) {
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data + "/node1/sub");
  testing::make_file(data + "/node1/AR-ART.APP", "finished\r\n");
  testing::make_file(data + "/node1/ARTIST.APP", "half\r\n");
  testing::make_file(data + "/node1/KRV1.EXE", "program", 0755);
  testing::make_file(data + "/node1/sub/x", "x");
  if (other.empty()) {
    ::mkdir((data + "/inbox").c_str(), 0700);
  } else {
    std::filesystem::remove_all(other);
    ::mkdir(other.c_str(), 0700);
    std::filesystem::create_directory_symlink(other, data + "/inbox");
  }
}

// strace's arguments to run the probe on the node of `data`, after `options`.
// A sanitizer's leak check cannot run under a tracer; it is left out there.
std::vector<std::string> traced(const std::string& data, std::vector<std::string> options) {
  std::vector<std::string> argv = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq"};
  argv.insert(argv.end(), options.begin(), options.end());
  for (const std::string a : {KRV_DELIVERY_PROBE, data.c_str(), "1"}) argv.push_back(a);
  return argv;
}

// The system calls the probe makes once its delivery begins (after its
// marker, a sched_yield), the allocator's left out: for each, the numbers of its first and last
// occurrence in the whole run, which strace's "when=" counts in.
std::map<std::string, std::pair<int, int>> delivery_calls(const std::string& data) {
  const std::string trace = data + ".trace";
  EXPECT_EQ(run(traced(data, {"-o", trace})), 0);
  std::map<std::string, int> seen;
  std::map<std::string, std::pair<int, int>> calls;
  bool begun = false;
  std::istringstream lines(testing::content_of(trace));
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of("0123456789 ");
    const auto paren = line.find('(', start);
    if (start == std::string::npos || paren == std::string::npos ||
        !std::isalpha(static_cast<unsigned char>(line[start])))
      continue;
    const std::string call = line.substr(start, paren - start);
    // The memory allocator's calls are not the delivery's steps, and their
    // count varies from run to run under the sanitizers.
    if (call == "mmap" || call == "munmap" || call == "mprotect" || call == "brk" || call == "madvise" ||
        call == "mremap")
      continue;
    const int n = ++seen[call];
    if (begun) {
      auto [at, inserted] = calls.try_emplace(call, n, n);
      at->second.second = n;
    }
    if (call == "sched_yield") begun = true;
  }
  std::filesystem::remove(trace);
  return calls;
}

// The inbox: each application exactly once, whole, readable by the owner
// alone; no hidden file; the node's directory gone.
void expect_delivered_once(const std::string& data, const std::string& where) {
  std::map<std::string, std::string> got;
  for (const auto& e : std::filesystem::directory_iterator(data + "/inbox/")) {
    got[e.path().filename().string()] = testing::content_of(e.path().string());
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << where << ": " << e.path();
  }
  const std::map<std::string, std::string> want = {{"AR-ART.APP", "finished\r\n"}, {"ARTIST.APP.PARTIAL", "half\r\n"}};
  EXPECT_EQ(got, want) << where;
  EXPECT_FALSE(std::filesystem::exists(data + "/node1")) << where;
}

// The deliverer killed at each system call it makes, one after another
// (strace stops it on entering the call), and the node's next session run:
// every application arrives exactly once, whatever the instant, with the
// inbox on the same file system and on another one.
TEST(Inbox, ExactlyOnceWhereverTheDelivererDies) {
  if (run({"strace", "-qq", "-o", "/dev/null", "true"}) != 0) GTEST_SKIP() << "strace cannot trace here";
  testing::TempCurrentDir dir("krv-inbox-kill");
  const std::string data = dir.path().string() + "/data";
  char shm[] = "/dev/shm/krv-inbox-kill-XXXXXX";
  ASSERT_TRUE(::mkdtemp(shm));
  for (const std::string& other : {std::string(), std::string(shm) + "/inbox"}) {
    leave_node(data, other);
    const auto calls = delivery_calls(data);
    expect_delivered_once(data, "not killed");
    for (const auto& [call, occurrences] : calls) {
      for (int n = occurrences.first; n <= occurrences.second; ++n) {
        const std::string where =
            (other.empty() ? "same file system, " : "other file system, ") + call + " #" + std::to_string(n);
        leave_node(data, other);
        const int killed = run(traced(data, {"-o", "/dev/null", "-e", "trace=" + call, "-e",
                                             "inject=" + call + ":signal=KILL:when=" + std::to_string(n)}));
        EXPECT_NE(killed, 0) << where << ": not killed";
        EXPECT_EQ(run({KRV_DELIVERY_PROBE, data, "1"}), 0) << where;
        expect_delivered_once(data, where);
      }
    }
  }
  std::filesystem::remove_all(shm);
}

// A node's directory that belongs to another user is refused and left as
// it is, whatever it holds.
TEST(NodeDir, AnotherUsersDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory away";
  testing::TempCurrentDir dir("krv-node-owner");
  const Places p = places_of(dir.path().string(), "", 3);
  ::mkdir(p.node_dir.c_str(), 0755);
  testing::make_file(p.node_dir + "/THEIRS.APP", "theirs\r\n");
  ASSERT_EQ(::chown(p.node_dir.c_str(), 65534, 65534), 0);
  NodeDir node;
  std::string why;
  EXPECT_FALSE(node.open(p, 0700, why));
  EXPECT_EQ(why, p.node_dir + " belongs to another user (uid 65534), not to the door; it is left as it is");
  EXPECT_EQ(testing::content_of(p.node_dir + "/THEIRS.APP"), "theirs\r\n");
}

TEST(DoorLog, OneWholeLinePerEvent) {
  const std::string line = log_line(0, 3, "start: caller \"Evil\x1b[2J\nName\"");
  EXPECT_EQ(line.find(" node 3: start: caller \"Evil\\x1b[2J\\x0aName\"\n"), 19u) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // C1 controls, raw or as UTF-8, are controls too (an 8-bit CSI for the
  // sysop's terminal); UTF-8 letters stay, and CP437 letters above the C1 range.
  EXPECT_EQ(log_line(0, 1,
                     "Evil\xc2\x9b"
                     "2J\x9b"
                     "1m\x82t\xc3\xa9\xc4\x80\xe2\x82\xac\xa0\xc2"),
            log_line(0, 1, "Evil\\xc2\\x9b2J\\x9b1m\\x82t\xc3\xa9\xc4\x80\xe2\x82\xac\xa0\xc2"));
  // A caller's words in quotes: a quote or a backslash in them cannot end the
  // quotes early or pass for an escape.
  EXPECT_EQ(in_quotes("A\", DOOR32.SYS, \\x41 \x1b"), "\"A\\\", DOOR32.SYS, \\\\x41 \\x1b\"");
}

// The log is opened as the application files are: never through a link,
// never waiting on a FIFO, a regular file with one name only; the reason
// otherwise, and nothing written anywhere.
TEST(DoorLog, OnlyARegularFileOfItsOwn) {
  testing::TempCurrentDir dir("krv-door-log");
  testing::make_file("target", "");
  ::symlink("target", "link.log");
  ::mkfifo("fifo.log", 0644);
  ::link("target", "hard.log");
  ::mkdir("dir.log", 0755);
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"link.log", "link.log: a symbolic link, not the log"},
      {"fifo.log", "fifo.log: a FIFO or a device, not the log"},
      {"hard.log", "hard.log: has another hard link, not the log"},
      {"dir.log", "dir.log: Is a directory"},
  };
  for (const Case& c : cases) {
    DoorLog log;
    EXPECT_EQ(log.open(c.name, 1), c.says);
    log.write("start");
  }
  EXPECT_EQ(testing::content_of("target"), "");
  DoorLog log;
  ASSERT_EQ(log.open("krvapp.log", 2), std::nullopt);
  log.write("start");
  EXPECT_NE(testing::content_of("krvapp.log").find(" node 2: start\n"), std::string::npos);
}

}  // namespace
}  // namespace krv
