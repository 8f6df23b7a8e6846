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
  struct Case {
    std::string name, content;
    int node;
    std::string caller;
  } cases[] = {
      {"door32.sys", door32_sys(3, "Zed", 45), 3, "\"Zed\""},
      {"DOOR32.SYS", door32_sys(4, "Zed", 45), 4, "\"Zed\""},
      {"door.sys", door_sys(5, "Ann Long", 3600, true, "Annie"), 5, "\"Annie\""},
      {"DOOR.SYS", door_sys(6, "Ann Long", 3600, false), 6, "\"Ann Long\""},
      {"dorinfo7.def", dorinfo_def("Bob", "Byte", 60), 7, "\"Bob Byte\""},
      {"DORINFO8.DEF", dorinfo_def("Bob", "Byte", 60), 8, "\"Bob Byte\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorDir door;
    door.drop("drop/" + c.name, c.content);
    PtySession s(door_session(door, "drop/" + c.name));
    ASSERT_NO_FATAL_FAILURE(door_to_menu(s));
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
  struct Case {
    std::string name;
    std::string content;  // "<dir>": a directory; "<unreadable>": cannot be read; "<missing>": none
    std::string says;
  } cases[] = {
      {"door32.sys", "", "door32.sys: line 1 is missing"},
      {"door32.sys", "2\r\n7\r\n38400\r\n", "door32.sys: line 4 is missing"},
      {"DOOR.SYS", "COM0:\r\n0\r\n8\r\n", "DOOR.SYS: line 4 is missing"},
      {"door.sys", door_sys(1, "Ann", 3600).substr(0, 200), "door.sys: line "},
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
    EXPECT_EQ(out.find("krvapp: " + c.says), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(door.dir.files(), before) << "nothing created";
  }
}

}  // namespace
}  // namespace krv::e2e
