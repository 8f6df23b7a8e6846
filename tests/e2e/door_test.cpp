// Door mode: the generator started by BBS software for a caller, the tests
// playing the board (they write the drop file and start the door on a pty).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app_steps.h"
#include "door_steps.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool has_line(const std::string& log, std::string_view node, std::string_view what) {
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(std::string(node) + ":") != std::string::npos && line.find(what) != std::string::npos) return true;
  }
  return false;
}

// Each format, its name in lower and upper case: the node, the caller and the
// minutes taken from it, the node's directory laid out and cleaned away.
TEST(DoorDropFiles, EachFormatInEitherCase) {
  // clang-format off
  struct Case {
    std::string name, content;
    int node;
    std::string caller;
  } cases[] = {
      {"door32.sys", door32_sys(3, "Zed", 45), 3, "\"Zed\""},
      {"DOOR32.SYS", door32_sys(4, "Zed", 45), 4, "\"Zed\""},
      {"door.sys", door_sys(5, "Ann Long", 3600, "Annie"), 5, "\"Annie\""},
      {"DOOR.SYS", short_door_sys(6, "Ann Long", 3600), 6, "\"Ann Long\""},
      {"dorinfo7.def", dorinfo_def("Bob", "Byte", 60), 7, "\"Bob Byte\""},
      {"DORINFO8.DEF", dorinfo_def("Bob", "Byte", 60), 8, "\"Bob Byte\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDir door;
    door.drop("drop/" + c.name, c.content);
    PtySession s(door_session(door, "drop/" + c.name));
    ASSERT_NO_FATAL_FAILURE(to_menu(s));
    const std::string node = "node" + std::to_string(c.node);
    EXPECT_TRUE(door.dir.exists(node + "/MENUSCR.EXE"));
    EXPECT_TRUE(door.dir.exists(node + "/KRV.EXE"));
    ASSERT_NO_FATAL_FAILURE(door_quit(s));
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_FALSE(door.dir.exists(node)) << "the node's directory is left clean";
    EXPECT_TRUE(door.dir.exists("MENUSCR.EXE") && door.dir.exists("KRVAPP.DAT")) << "the door's own programs stay";
    const std::string log = door.log();
    EXPECT_TRUE(has_line(log, "node " + std::to_string(c.node), "start: caller " + c.caller)) << log;
    EXPECT_TRUE(has_line(log, "node " + std::to_string(c.node), "end: quit")) << log;
  }
}

TEST(DoorDropFiles, BrokenOnesAreRefusedNamingTheLine) {
  // clang-format off
  struct Case {
    std::string name;
    std::string content;  // "<dir>": a directory; "<unreadable>": cannot be read; "<missing>": none
    std::string says;
  } cases[] = {
      {"door32.sys", "", "door32.sys: the file is empty"},
      {"door32.sys", "2\r\n7\r\n38400\r\n", "door32.sys: line 4 is missing"},
      {"DOOR.SYS", "COM0:\r\n0\r\n8\r\n", "DOOR.SYS: line 4 is missing"},
      {"door.sys", door_sys(1, "Ann", 3600).substr(0, 100), "door.sys: line "},
      {"dorinfo1.def", "Volthaven\r\nSam\r\nSysop\r\n", "dorinfo1.def: line 4 is missing"},
      {"door32.sys", door32_sys(1, "Zed", 45).replace(door32_sys(1, "Zed", 45).rfind("1\r\n"), 1, "x"),
       "door32.sys: line 11 (node number): \"x\" is not a number"},
      {"door.sys", [] {
         std::string d = door_sys(1, "Ann", 3600);
         return d.replace(d.find("\r\n1\r\n") + 2, 1, "x");  // line 4, the node
       }(),
       "door.sys: line 4 (node number): \"x\" is not a number"},
      {"door32.sys", door32_sys(1, "Zed", 45).replace(door32_sys(1, "Zed", 45).find("45"), 2, "lots"),
       "door32.sys: line 9 (minutes left): \"lots\" is not a number"},
      {"door32.sys", "<dir>", "door32.sys: cannot be read (Is a directory)"},
      {"door32.sys", "<unreadable>", "door32.sys: cannot be read ("},
      {"door32.sys", "<missing>", "door32.sys: cannot be read (No such file or directory)"},
      {"dorinfo.def", dorinfo_def("Bob", "Byte", 60), "dorinfo.def: not a drop file"},
      {"callinfo.bbs", "x\r\n", "callinfo.bbs: not a drop file"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.says);
    DoorDir door;
    if (c.content == "<dir>") {
      fs::create_directory(door.path(c.name));
    } else if (c.content == "<unreadable>") {
      // Root reads whatever the modes say: a file whose reading fails.
      if (::geteuid() == 0) {
        fs::create_symlink("/proc/self/mem", door.path(c.name));
      } else {
        door.drop(c.name, door32_sys(1, "Zed", 45));
        ::chmod(door.path(c.name).c_str(), 0);
      }
    } else if (c.content != "<missing>") {
      door.drop(c.name, c.content);
    }
    const auto before = door.dir.files();
    PtySession s(door_session(door, c.name));
    EXPECT_EQ(s.wait_exit(), 2);
    const std::string out = s.output();
    // The caller's plain line, then the board's line naming the file.
    EXPECT_EQ(out.find(refusal_output(c.says).substr(0, refusal_output(c.says).size() - 2)), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_EQ(door.dir.files(), before) << "nothing created";
  }
}

// Two callers at once on nodes 1 and 2, the same initials: both applications
// in the inbox, one numbered; both in the log; each node saw only its own files.
TEST(DoorNodes, TwoCallersWithTheSameInitials) {
  DoorDir door;
  door.drop("drop1/door32.sys", door32_sys(1, "One", 60));
  door.drop("drop2/door32.sys", door32_sys(2, "Two", 60));
  PtySession one(door_session(door, "drop1/door32.sys"));
  PtySession two(door_session(door, "drop2/door32.sys"));
  ASSERT_NO_FATAL_FAILURE(to_menu(one));
  ASSERT_NO_FATAL_FAILURE(to_menu(two));
  ASSERT_NO_FATAL_FAILURE(fill_artist(one, 5));
  ASSERT_NO_FATAL_FAILURE(fill_artist(two, 3));
  // Both mid-form: each node holds its own form file and its own programs only.
  for (const char* node : {"node1", "node2"}) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(door.path(node))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // clang-format off
    const std::vector<std::string> want = {"ARTIST.APP", "FORMA1.EXE", "FORMA2.EXE", "FORMC1.EXE", "FORMC2.EXE",
                                           "FORMD1.EXE", "FORMD2.EXE", "FORMM1.EXE", "FORMM2.EXE", "KRV.EXE",
                                           "KRV1.EXE",   "KRVEND.EXE", "MENUSCR.EXE", "PREP.EXE"};
    // clang-format on
    EXPECT_EQ(names, want) << node;
  }
  EXPECT_EQ(door.dir.read("node1/ARTIST.APP"), pixel_kid_app(5));
  EXPECT_EQ(door.dir.read("node2/ARTIST.APP"), pixel_kid_app(3));
  ASSERT_NO_FATAL_FAILURE(fill_artist(two, SIZE_MAX, "\r", 3));
  EXPECT_EQ(door.inbox(), std::vector<std::string>{"AR-ART.APP"}) << "delivered as soon as the form ended";
  ASSERT_NO_FATAL_FAILURE(fill_artist(one, SIZE_MAX, "\r", 5));
  EXPECT_EQ(door.inbox(), (std::vector<std::string>{"AR-ART-2.APP", "AR-ART.APP"}));
  EXPECT_EQ(door.inbox_file("AR-ART.APP"), pixel_kid_app());
  EXPECT_EQ(door.inbox_file("AR-ART-2.APP"), pixel_kid_app());
  for (PtySession* s : {&one, &two}) {
    ASSERT_NO_FATAL_FAILURE(door_quit(*s));
    s->send("x");
    EXPECT_EQ(s->wait_exit(), 0);
  }
  const std::string log = door.log();
  // Each names the caller it came from: the alias and the board's user number.
  EXPECT_TRUE(has_line(log, "node 2", "application delivered as AR-ART.APP (caller \"Two\", user 12)")) << log;
  EXPECT_TRUE(has_line(log, "node 1", "application delivered as AR-ART-2.APP (caller \"One\", user 12)")) << log;
  EXPECT_TRUE(has_line(log, "node 1", "form ARTIST.APP opened")) << log;
  EXPECT_FALSE(door.dir.exists("node1") || door.dir.exists("node2"));
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// What callers give is readable by the door's owner alone, whatever umask the
// board runs the door with: the node's directory, the applications and the
// partial ones in the inbox; the log by the owner's group too. A setting
// lets the group read the applications.
TEST(DoorFiles, ModesWhateverTheUmask) {
  struct Case {
    mode_t umask;
    std::string settings;
    mode_t node, application;
  } cases[] = {
      {022, "", 0700, 0600},
      {077, "", 0700, 0600},
      {077, "group_reads_applications = yes\n", 0750, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.umask) + " " + c.settings);
    DoorDir door;
    door.drop("door32.sys", door32_sys(1, "Zed", 60));
    if (!c.settings.empty()) door.dir.write("krvapp.conf", c.settings);
    const mode_t before = ::umask(c.umask);
    PtySession s(door_session(door, "door32.sys"));
    ::umask(before);
    ASSERT_NO_FATAL_FAILURE(to_menu(s));
    EXPECT_EQ(mode_of(door.path("node1")), c.node);
    ASSERT_NO_FATAL_FAILURE(fill_artist(s));
    ASSERT_NO_FATAL_FAILURE(fill_artist(s, 3));
    s.hang_up();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(door.inbox(), (std::vector<std::string>{"AR-ART.APP", "ARTIST.APP.PARTIAL"}));
    EXPECT_EQ(mode_of(door.path("inbox/AR-ART.APP")), c.application);
    EXPECT_EQ(mode_of(door.path("inbox/ARTIST.APP.PARTIAL")), c.application);
    EXPECT_EQ(mode_of(door.path("krvapp.log")), 0640u);
  }
}

// A second session on a node still in use (a misconfigured board, a ghost
// session still ending) says so and goes; the first loses nothing.
TEST(DoorNodes, ASecondSessionOnABusyNodeGoesAndTheFirstLosesNothing) {
  DoorDir door;
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  PtySession first(door_session(door, "door32.sys"));
  ASSERT_NO_FATAL_FAILURE(to_menu(first));
  ASSERT_NO_FATAL_FAILURE(fill_artist(first, 3));
  PtySession second(door_session(door, "door32.sys"));
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_NE(second.output().find("Node 1 is in use by another session; please call again in a moment."),
            std::string::npos)
      << second.output();
  EXPECT_TRUE(has_line(door.log(), "node 1", "cannot start: node 1 is in use by another session")) << door.log();
  EXPECT_EQ(door.dir.read("node1/ARTIST.APP"), pixel_kid_app(3));
  EXPECT_TRUE(door.dir.exists("node1/MENUSCR.EXE"));
  ASSERT_NO_FATAL_FAILURE(fill_artist(first, SIZE_MAX, "\r", 3));
  ASSERT_NO_FATAL_FAILURE(door_quit(first));
  first.send("x");
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_EQ(door.inbox(), std::vector<std::string>{"AR-ART.APP"});
  EXPECT_EQ(door.inbox_file("AR-ART.APP"), pixel_kid_app());
}

// A caller who hangs up, one who idles past --idle, one whose time runs out:
// the lines typed so far are delivered as unfinished, the door ends at once
// with status 0 and leaves no process behind.
TEST(DoorEndings, HangUpIdleAndTimeKeepTheLines) {
  // clang-format off
  struct Case {
    const char* name;
    std::string drop;
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {"hang-up", door32_sys(1, "Zed", 60), {}, "end: hang-up"},
      {"idle", door32_sys(1, "Zed", 60), {"--idle", "0.05"}, "end: idle limit"},
      {"time", door_sys(1, "Zed", 4), {}, "end: time left used up"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDir door;
    const std::string name = c.name == std::string("time") ? "door.sys" : "door32.sys";
    door.drop(name, c.drop);
    PtySession s(door_session(door, name, c.args));
    ASSERT_NO_FATAL_FAILURE(to_menu(s));
    ASSERT_NO_FATAL_FAILURE(fill_artist(s, 3));
    if (c.name == std::string("hang-up")) {
      s.hang_up();
    } else if (c.name == std::string("idle")) {
      // A fifth of the 3 s before the end, row 25 says so.
      ASSERT_NO_FATAL_FAILURE(expect_at(s, 25, 1, " No key for a while: the door closes in "));
    }
    const auto status = s.wait_exit(c.name == std::string("hang-up") ? 2s : 6s);
    EXPECT_EQ(status, 0) << s.screen().dump();
    EXPECT_TRUE(session_processes(s.pid()).empty());
    EXPECT_EQ(door.inbox(), std::vector<std::string>{"ARTIST.APP.PARTIAL"});
    EXPECT_EQ(door.inbox_file("ARTIST.APP.PARTIAL"), pixel_kid_app(3));
    EXPECT_FALSE(door.dir.exists("node1"));
    EXPECT_TRUE(has_line(door.log(), "node 1", c.why)) << door.log();
    EXPECT_TRUE(has_line(door.log(), "node 1", "unfinished application delivered as ARTIST.APP.PARTIAL"));
  }
}

TEST(DoorEndings, AFormBrokenOffBeforeItsFirstLineLeavesNothing) {
  DoorDir door;
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  PtySession s(door_session(door, "door32.sys"));
  ASSERT_NO_FATAL_FAILURE(to_menu(s));
  ASSERT_NO_FATAL_FAILURE(fill_artist(s, 0));
  s.hang_up();
  EXPECT_EQ(s.wait_exit(2s), 0);
  EXPECT_TRUE(door.inbox().empty());
  EXPECT_TRUE(has_line(door.log(), "node 1", "application ARTIST.APP with no line removed")) << door.log();
}

// Whatever TERM the board sets, the caller gets CP437 bytes: the intro as its
// picture, no UTF-8 on the wire.
TEST(DoorTerminal, Cp437OnTheWireWhateverTerm) {
  for (const std::optional<std::string>& term :
       {std::optional<std::string>(), std::optional<std::string>("xterm"), std::optional<std::string>("ansi")}) {
    SCOPED_TRACE(term.value_or("(unset)"));
    DoorDir door;
    door.drop("door32.sys", door32_sys(1, "Zed", 60));
    SessionOptions o = door_session(door, "door32.sys");
    o.env["TERM"] = term;
    o.env["LANG"] = "C.UTF-8";
    PtySession s(o);
    ASSERT_NO_FATAL_FAILURE(expect_at(s, 16, 25, kEnterPrompt));
    EXPECT_EQ(differences(s.screen(), picture("KRV1"), 1, 15), "");
    const std::string& wire = s.output();
    EXPECT_NE(wire.find('\xdb'), std::string::npos) << "the full block as CP437";
    EXPECT_EQ(wire.find("\xe2\x96"), std::string::npos) << "no UTF-8 block elements";
  }
}

// Telnet's Enter forms each count as one Enter: CR NUL at the intro, CR LF in
// the menu and in the form's fields, one field each.
TEST(DoorTerminal, EnterAsCrNulAndCrLf) {
  DoorDir door;
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  PtySession s(door_session(door, "door32.sys"));
  ASSERT_NO_FATAL_FAILURE(to_menu(s, std::string("\r\0", 2)));
  ASSERT_NO_FATAL_FAILURE(fill_artist(s, 2, "\r\n"));
  s.send(std::string("+41 44 123 45 67\r\0", 18));
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.cursor().row == 13 && sc.cursor().col == 21; }))
      << s.screen().dump();
  s.hang_up();
  EXPECT_EQ(s.wait_exit(2s), 0);
  EXPECT_EQ(door.inbox_file("ARTIST.APP.PARTIAL"), pixel_kid_app(3));
}

// A board's pty that says 80 x 24 is taken for 80 x 25, never refused.
TEST(DoorTerminal, A24RowPtyIsTakenFor80x25) {
  DoorDir door;
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  SessionOptions o = door_session(door, "door32.sys");
  o.rows = 24;
  PtySession s(o);
  ASSERT_NO_FATAL_FAILURE(to_menu(s));
  s.hang_up();
  EXPECT_EQ(s.wait_exit(2s), 0);
}

// The door directory's krvapp.conf reaches the closing lines; a node's own
// copy (none is laid out) would not be read.
TEST(DoorSettings, TheDoorDirectorysFileShowsInTheClosingLines) {
  DoorDir door;
  door.dir.write("krvapp.conf", "board_name = THE VAULT\nboard_number = [555]867-5309\n");
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  PtySession s(door_session(door, "door32.sys"));
  ASSERT_NO_FATAL_FAILURE(to_menu(s));
  ASSERT_NO_FATAL_FAILURE(door_quit(s));
  ASSERT_NO_FATAL_FAILURE(expect_at(s, 6, 1, "SEND AT LEAST 3 PiECES OF YOUR LATEST WORK TO THE THE VAULT"));
  ASSERT_NO_FATAL_FAILURE(expect_at(s, 7, 1, "AT [555]867-5309   LOGiN: KRVAPP"));
  s.send("x");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(DoorSettings, ABadFileIsRefusedBeforeAnythingIsCreated) {
  DoorDir door;
  door.dir.write("krvapp.conf", "# ours\nboard_name = X\ncolour = 7\n");
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  const auto before = door.dir.files();
  PtySession s(door_session(door, "door32.sys"));
  EXPECT_EQ(s.wait_exit(), 2);
  EXPECT_EQ(s.output(), refusal_output(door.path("krvapp.conf") + ":3: unknown key \"colour\""));
  EXPECT_EQ(door.dir.files(), before) << "nothing created";
}

}  // namespace
}  // namespace krv::e2e
