// Door mode under attack, as callers and sysops attack it: a caller who drops
// at every stage, a board that kills or terminates the door, an inbox that
// takes nothing, odd drop files, limits reached while a display program runs.
// Each row: nothing typed is lost, the door ends at once, no process is left.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app_steps.h"
#include "door_steps.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool has_line(const std::string& log, std::string_view what) { return log.find(what) != std::string::npos; }

// A display program standing in for the artist's first page that paints a
// word and runs until it is ended, leaving its pid beside the node directory.
void slow_first_page(const DoorDir& door) {
  door.dir.write("FORMA1.EXE", "#!/bin/sh\necho $$ >../FORMA1.PID\nprintf painting\nexec sleep 30\n");
  ::chmod(door.path("FORMA1.EXE").c_str(), 0755);
}

void wait_painting(PtySession& s) { ASSERT_NO_FATAL_FAILURE(wait_at(s, 1, 1, "painting")); }

// The stand-in display program is gone (not even a zombie), within `bound`.
void expect_display_program_gone(const DoorDir& door, std::chrono::milliseconds bound = 2s) {
  std::ifstream in(door.path("FORMA1.PID"));
  pid_t pid = 0;
  ASSERT_TRUE(in >> pid) << "the display program never ran";
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (text.empty() || (close != std::string::npos && text[close + 2] == 'Z')) return;
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "display program " << pid << " still runs";
    std::this_thread::sleep_for(20ms);
  }
}

struct DropRow {
  const char* stage;
  std::function<void(const DoorDir&)> prepare;
  std::function<void(PtySession&)> drive;  // up to the moment the caller drops
  std::size_t lines;                       // the artist's lines in ARTIST.APP.PARTIAL; 0: none delivered
};

// A caller who drops at each stage: the door ends within 2 s with status 0,
// no process of it left, the node's directory gone, every accepted line kept.
TEST(DoorFaults, ACallerWhoDropsAtEveryStage) {
  const DropRow rows[] = {
      {"intro", nullptr, [](PtySession& s) { wait_at(s, 16, 25, kEnterPrompt); }, 0},
      {"menu", nullptr, [](PtySession& s) { door_to_menu(s); }, 0},
      {"display program", slow_first_page,
       [](PtySession& s) {
         door_to_menu(s);
         s.send("\r");
         wait_painting(s);
       },
       0},
      {"mid-answer", nullptr,
       [](PtySession& s) {
         door_to_menu(s);
         fill_artist(s, 3);
         s.send("555-01");
       },
       3},
      {"end screen", nullptr,
       [](PtySession& s) {
         door_to_menu(s);
         s.send(std::string(xterm::up) + "\r");
         wait_at(s, 23, 23, kEnterPrompt);
       },
       0},
      {"closing-lines hold", nullptr,
       [](PtySession& s) {
         door_to_menu(s);
         door_quit(s);
       },
       0},
  };
  for (const DropRow& r : rows) {
    SCOPED_TRACE(r.stage);
    DoorDir door;
    if (r.prepare) r.prepare(door);
    door.drop("door32.sys", door32_sys(1, "Zed", 60));
    PtySession s(door_session(door, "door32.sys"));
    r.drive(s);
    if (HasFatalFailure()) return;
    s.hang_up();
    EXPECT_EQ(s.wait_exit(2s), 0);
    EXPECT_TRUE(session_processes(s.pid()).empty());
    if (r.prepare) expect_display_program_gone(door);
    EXPECT_FALSE(door.dir.exists("node1"));
    if (r.lines) {
      EXPECT_EQ(door.inbox(), std::vector<std::string>{"ARTIST.APP.PARTIAL"});
      EXPECT_EQ(door.inbox_file("ARTIST.APP.PARTIAL"), artist_lines(r.lines));
    } else {
      EXPECT_TRUE(door.inbox().empty());
    }
    EXPECT_TRUE(has_line(door.log(), "node 1: end: ")) << door.log();
  }
}

// The board ends the door: SIGTERM mid-form and while a display program runs.
TEST(DoorFaults, SigtermFromTheBoard) {
  for (const bool in_display_program : {false, true}) {
    SCOPED_TRACE(in_display_program ? "display program" : "mid-form");
    DoorDir door;
    if (in_display_program) slow_first_page(door);
    door.drop("door32.sys", door32_sys(1, "Zed", 60));
    PtySession s(door_session(door, "door32.sys"));
    ASSERT_NO_FATAL_FAILURE(door_to_menu(s));
    if (in_display_program) {
      s.send("\r");
      ASSERT_NO_FATAL_FAILURE(wait_painting(s));
    } else {
      ASSERT_NO_FATAL_FAILURE(fill_artist(s, 3));
    }
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(2s), 0);
    EXPECT_TRUE(session_processes(s.pid()).empty());
    if (in_display_program) {
      expect_display_program_gone(door);
      EXPECT_TRUE(door.inbox().empty());
    } else {
      EXPECT_EQ(door.inbox_file("ARTIST.APP.PARTIAL"), artist_lines(3));
    }
    EXPECT_FALSE(door.dir.exists("node1"));
    EXPECT_TRUE(has_line(door.log(), "node 1: end: terminated")) << door.log();
  }
}

// kill -9 mid-form: nothing can run then, but the next caller on the node
// finds the leftover delivered as unfinished before the node is laid out.
TEST(DoorFaults, KilledMidFormThenTheNextCaller) {
  DoorDir door;
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  {
    PtySession s(door_session(door, "door32.sys"));
    ASSERT_NO_FATAL_FAILURE(door_to_menu(s));
    ASSERT_NO_FATAL_FAILURE(fill_artist(s, 4));
    s.signal(SIGKILL);
    EXPECT_EQ(s.wait_exit(2s), 128 + SIGKILL);
  }
  EXPECT_EQ(door.dir.read("node1/ARTIST.APP"), artist_lines(4));
  PtySession next(door_session(door, "door32.sys"));
  ASSERT_NO_FATAL_FAILURE(door_to_menu(next));
  EXPECT_EQ(door.inbox(), std::vector<std::string>{"ARTIST.APP.PARTIAL"});
  EXPECT_EQ(door.inbox_file("ARTIST.APP.PARTIAL"), artist_lines(4));
  EXPECT_FALSE(door.dir.exists("node1/ARTIST.APP"));
  EXPECT_TRUE(has_line(door.log(), "node 1: unfinished application delivered as ARTIST.APP.PARTIAL")) << door.log();
  next.hang_up();
  EXPECT_EQ(next.wait_exit(2s), 0);
}

// The caller's time runs out while a display program runs (one that never
// ends on its own): the run ends within a second or two all the same.
TEST(DoorFaults, TimeRunsOutWhileADisplayProgramRuns) {
  DoorDir door;
  slow_first_page(door);
  door.drop("door.sys", door_sys(1, "Zed", 3));
  PtySession s(door_session(door, "door.sys"));
  ASSERT_NO_FATAL_FAILURE(door_to_menu(s));
  s.send("\r");
  ASSERT_NO_FATAL_FAILURE(wait_painting(s));
  EXPECT_EQ(s.wait_exit(5s), 0) << "3 s left at the start";
  expect_display_program_gone(door);
  EXPECT_TRUE(session_processes(s.pid()).empty());
  EXPECT_FALSE(door.dir.exists("node1"));
  EXPECT_TRUE(has_line(door.log(), "node 1: end: time left used up")) << door.log();
}

// An inbox that takes nothing (here a file where the directory belongs):
// the finished application stays in the node's directory, the log says
// where, and once the inbox is back the node's next start delivers it as the
// finished application it is, not as an unfinished one.
TEST(DoorFaults, AnInboxThatTakesNothing) {
  DoorDir door;
  door.dir.write("inbox", "not a directory");
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  {
    PtySession s(door_session(door, "door32.sys"));
    ASSERT_NO_FATAL_FAILURE(door_to_menu(s));
    ASSERT_NO_FATAL_FAILURE(fill_artist(s));
    ASSERT_NO_FATAL_FAILURE(door_quit(s));
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
  }
  EXPECT_EQ(door.dir.read("node1/AR-ART.APP"), artist_fixture());
  const std::string log = door.log();
  EXPECT_TRUE(has_line(log, "node 1: could not deliver AR-ART.APP to the inbox " + door.path("inbox") +
                                ": Not a directory; it stays in " + door.path("node1/AR-ART.APP")))
      << log;
  door.dir.remove("inbox");
  PtySession next(door_session(door, "door32.sys"));
  ASSERT_NO_FATAL_FAILURE(door_to_menu(next));
  EXPECT_EQ(door.inbox(), std::vector<std::string>{"AR-ART.APP"});
  EXPECT_EQ(door.inbox_file("AR-ART.APP"), artist_fixture());
  EXPECT_TRUE(has_line(door.log(), "node 1: application delivered as AR-ART.APP")) << door.log();
  next.hang_up();
  EXPECT_EQ(next.wait_exit(2s), 0);
}

// A drop file with odd values: node 0, a huge time left, LF line ends, a
// caller's name with control characters and "../". The door runs; the name
// reaches the log as one line that nothing in it can forge or colour, and no
// file is made anywhere but in the door's places.
TEST(DoorFaults, ADropFileWithOddValues) {
  DoorDir door;
  std::string drop = door32_sys(0,
                                "../../x\x1b[2J\rforged line\x07\xc2\x9b"
                                "31m",
                                0);
  drop.replace(drop.find("\r\n0\r\n1\r\n0\r\n"), 11, "\r\n99999999999\r\n1\r\n0\r\n");
  for (std::size_t at; (at = drop.find("\r\n")) != std::string::npos;) drop.replace(at, 2, "\n");
  door.drop("door32.sys", drop);
  const auto before = door.dir.files();
  PtySession s(door_session(door, "door32.sys"));
  ASSERT_NO_FATAL_FAILURE(door_to_menu(s));
  EXPECT_TRUE(door.dir.exists("node0/MENUSCR.EXE"));
  s.hang_up();
  EXPECT_EQ(s.wait_exit(2s), 0);
  const std::string log = door.log();
  EXPECT_TRUE(has_line(log, "node 0: start: caller \"../../x?[2J?forged line??31m\", DOOR32.SYS, 1440 min left\n"))
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  std::vector<std::string> after = door.dir.files(), want = before;
  for (const char* made : {"inbox", "krvapp.log", "node0.lock"}) want.push_back(made);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(after, want);
}

// No time left (a board writes a negative count for a caller who overspent):
// the door says so and ends at once.
TEST(DoorFaults, NoTimeLeft) {
  DoorDir door;
  door.drop("door.sys", door_sys(1, "Zed", -30));
  PtySession s(door_session(door, "door.sys"));
  ASSERT_NO_FATAL_FAILURE(wait_at(s, 25, 1, "Your time is up: the door closes."));
  EXPECT_EQ(s.wait_exit(2s), 0);
  EXPECT_TRUE(has_line(door.log(), "node 1: end: time left used up")) << door.log();
}

// The idle warning on row 25 goes when a key comes, and what was painted
// there is back as it was; the key still does its work.
TEST(DoorFaults, TheIdleWarningLeavesRow25AsItWas) {
  struct Stage {
    const char* name;
    std::function<void(PtySession&)> to;
    std::function<bool(const Screen&)> key_done;  // after "x"
  } stages[] = {
      {"menu", [](PtySession& s) { door_to_menu(s); },
       [](const Screen& sc) { return sc.row_text(10).substr(59, 6) == "artist"; }},
      {"a field",
       [](PtySession& s) {
         door_to_menu(s);
         fill_artist(s, 3);
       },
       [](const Screen& sc) { return sc.row_text(13).substr(20, 1) == "x"; }},
  };
  for (const Stage& st : stages) {
    SCOPED_TRACE(st.name);
    DoorDir door;
    door.drop("door32.sys", door32_sys(1, "Zed", 60));
    PtySession s(door_session(door, "door32.sys", {"--idle", "0.05"}));
    st.to(s);
    if (HasFatalFailure()) return;
    const Screen before = s.screen();
    ASSERT_NO_FATAL_FAILURE(wait_at(s, 25, 1, " No key for a while: the door closes in "));
    s.send("x");
    ASSERT_TRUE(s.wait_for([&](const Screen& sc) {
      for (int col = 1; col <= 80; ++col) {
        if (!(sc.cell(25, col) == before.cell(25, col))) return false;
      }
      return st.key_done(sc);
    })) << s.screen().dump();
    s.hang_up();
    EXPECT_EQ(s.wait_exit(2s), 0);
  }
}

// A break while the warning shows: the warning goes before the break is
// reported, so no stale warning scrolls up with the report, nor comes back
// over it at the prompt's key.
TEST(DoorFaults, ABreakWhileTheIdleWarningShows) {
  DoorDir door;
  door.drop("door32.sys", door32_sys(1, "Zed", 60));
  PtySession s(door_session(door, "door32.sys", {"--idle", "0.05"}));
  ASSERT_NO_FATAL_FAILURE(door_to_menu(s));
  ASSERT_NO_FATAL_FAILURE(fill_artist(s, 13));
  ASSERT_NO_FATAL_FAILURE(wait_at(s, 25, 1, " No key for a while: the door closes in "));
  s.send(xterm::ctrl_break);
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen().dump();
  EXPECT_FALSE(s.screen().contains("No key for a while")) << s.screen().dump();
  EXPECT_TRUE(s.screen().contains("*Break*")) << s.screen().dump();
  s.send("x");
  EXPECT_EQ(s.wait_exit(2s), 0);
  EXPECT_FALSE(s.screen().contains("No key for a while")) << s.screen().dump();
}

// A caller whose client stops reading while the door has much to show (each
// resize repaints the whole screen, far more than the pty holds), then drops
// or is ended by the board: the door does not sit on its stalled writes.
TEST(DoorFaults, ACallerWhoStopsReading) {
  for (const bool board_ends_it : {false, true}) {
    SCOPED_TRACE(board_ends_it ? "SIGTERM" : "hang-up");
    DoorDir door;
    door.drop("door32.sys", door32_sys(1, "Zed", 60));
    PtySession s(door_session(door, "door32.sys"));
    ASSERT_NO_FATAL_FAILURE(door_to_menu(s));
    ASSERT_NO_FATAL_FAILURE(fill_artist(s, 3));
    s.hold_output(true);
    for (int i = 0; i < 100; ++i) {
      s.resize(i % 2 ? 25 : 26, i % 2 ? 80 : 81);
      std::this_thread::sleep_for(3ms);
    }
    if (board_ends_it) {
      s.signal(SIGTERM);
    } else {
      s.hang_up();
    }
    EXPECT_EQ(s.wait_exit(2s), 0);
    EXPECT_TRUE(session_processes(s.pid()).empty());
    EXPECT_EQ(door.inbox_file("ARTIST.APP.PARTIAL"), artist_lines(3));
    EXPECT_FALSE(door.dir.exists("node1"));
  }
}

}  // namespace
}  // namespace krv::e2e
