// The door's fault table: door mode under attack, as callers and sysops
// attack it, one fault per row, and the same things asserted at the end of
// every row, whatever the fault:
//
//   * the exit: every session the row started ended, within `ends_within`,
//     the first one with `status`, every later caller with 0;
//   * no process left: none in a session of the row, and the row's display
//     program (one that wrote its pid to FORMA1.PID) gone, not even a zombie;
//   * the node's directory gone;
//   * the inbox: exactly the files of `inbox`, with their bytes;
//   * the log: it holds every text of `log`.
//
// A row (DoorFaultRow) is, in this order, each but `name` and `drive` optional:
//   name         the test's name;
//   prepare      lays out the door directory before the first caller comes
//                (slow_first_page: a display program that runs until ended);
//   drop         the drop file the board writes: its name and its bytes (by
//                default DOOR32.SYS for node 1, "Zed", 60 minutes);
//   args         more of krvapp's arguments after --door and the drop file;
//   drive        the caller's session from its start to its end (keys,
//                signals, a hang-up), with ASSERTs on what the fault must look
//                like; `fault.next_caller()` brings another caller to the node;
//   status       the first session's exit status;
//   ends_within  how soon each session must have ended once driven;
//   node         the node's number, for its directory;
//   inbox        the inbox's files at the end and their bytes;
//   log          texts the log must hold at the end;
//   check        what belongs to this row alone, once every session has ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_steps.h"
#include "door_steps.h"

namespace krv::e2e {
namespace {

using namespace std::chrono_literals;

// ------------------------------------------------------------ steps

// A display program standing in for the artist's first page that paints a
// word and runs until it is ended, leaving its pid beside the node directory.
void slow_first_page(DoorDir& door) {
  door.dir.write("FORMA1.EXE", "#!/bin/sh\necho $$ >../FORMA1.PID\nprintf painting\nexec sleep 30\n");
  ::chmod(door.path("FORMA1.EXE").c_str(), 0755);
}

// From the menu: the artist form, its first page's display program painting.
void to_painting(PtySession& s) {
  s.send(xterm::enter);
  ASSERT_NO_FATAL_FAILURE(expect_at(s, 1, 1, "painting"));
}

// A caller whose client stops reading while the door has much to show (each
// resize repaints the whole screen, far more than the pty holds).
void stop_reading(PtySession& s) {
  s.stop_reading();
  for (int i = 0; i < 100; ++i) {
    s.resize(i % 2 ? 25 : 26, i % 2 ? 80 : 81);
    std::this_thread::sleep_for(3ms);
  }
}

// The idle warning door sessions run with "--idle 0.05" show on row 25.
constexpr std::string_view kIdleWarning = " No key for a while: the door closes in ";

// ------------------------------------------------------------ the table's machinery

class DoorFault;

// Each member has its default, so that a row names only what it sets.
struct DoorFaultRow {
  const char* name = "";
  std::function<void(DoorDir&)> prepare = {};
  std::pair<std::string, std::string> drop = {"door32.sys", door32_sys(1, "Zed", 60)};
  std::vector<std::string> args = {};
  std::function<void(PtySession&, DoorFault&)> drive = {};
  int status = 0;
  std::chrono::milliseconds ends_within = 2s;
  int node = 1;
  std::map<std::string, std::string> inbox = {};
  std::vector<std::string> log = {};
  std::function<void(DoorFault&)> check = {};
};
void PrintTo(const DoorFaultRow& r, std::ostream* out) { *out << r.name; }

// One row's door directory and its callers' sessions.
class DoorFault {
 public:
  explicit DoorFault(const DoorFaultRow& row) : row_(row) {
    if (row.prepare) row.prepare(door);
    door.drop(row.drop.first, row.drop.second);
    files_before = door.dir.files();
    next_caller();
  }

  // Another caller on the node, with the same drop file and arguments.
  PtySession& next_caller() {
    callers.push_back(std::make_unique<PtySession>(door_session(door, row_.drop.first, row_.args)));
    return *callers.back();
  }

  DoorDir door;
  std::vector<std::string> files_before;  // the door directory's names before the first caller
  std::vector<std::unique_ptr<PtySession>> callers;

 private:
  const DoorFaultRow& row_;
};

// The display program that wrote its pid to FORMA1.PID is gone (not even a
// zombie) within `bound`.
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

std::map<std::string, std::string> inbox_files(const DoorDir& door) {
  std::map<std::string, std::string> files;
  for (const std::string& name : door.inbox()) files[name] = door.inbox_file(name);
  return files;
}

// To the menu, where the door has said why it runs without its log (`what`:
// what krvapp.log is instead); then the caller hangs up.
void runs_without_its_log(PtySession& s, const DoorFault& f, const std::string& what) {
  ASSERT_NO_FATAL_FAILURE(to_menu(s));
  EXPECT_NE(s.output().find("krvapp: " + f.door.path("krvapp.log") + ": " + what +
                            ", not the log; the door runs without its log\r\n"),
            std::string::npos)
      << s.output().substr(0, 300);
  s.hang_up();
}

class DoorFaults : public ::testing::TestWithParam<DoorFaultRow> {};

TEST_P(DoorFaults, EndsAtOnceLosingNothingLeavingNothing) {
  const DoorFaultRow& row = GetParam();
  DoorFault fault(row);
  row.drive(*fault.callers.front(), fault);
  // A row that failed on its way already says why; its sessions are ended with it.
  if (HasFatalFailure()) return;

  for (std::size_t i = 0; i < fault.callers.size(); ++i) {
    SCOPED_TRACE("caller " + std::to_string(i + 1));
    PtySession& s = *fault.callers[i];
    EXPECT_EQ(s.wait_exit(row.ends_within), i == 0 ? row.status : 0) << s.screen().dump();
    EXPECT_TRUE(session_processes(s.pid()).empty());
  }
  if (fault.door.dir.exists("FORMA1.PID")) expect_display_program_gone(fault.door);
  EXPECT_FALSE(fault.door.dir.exists("node" + std::to_string(row.node)));
  EXPECT_EQ(inbox_files(fault.door), row.inbox);
  const std::string log = fault.door.log();
  for (const std::string& line : row.log) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  if (row.check) row.check(fault);
}

// ------------------------------------------------------------ the rows

// Drives more than one row takes: to the menu, then `then`.
std::function<void(PtySession&, DoorFault&)> at_menu(std::function<void(PtySession&)> then) {
  return [then](PtySession& s, DoorFault&) {
    ASSERT_NO_FATAL_FAILURE(to_menu(s));
    then(s);
  };
}

// To the menu, the artist form's first `n` answers given, then `then`.
std::function<void(PtySession&, DoorFault&)> after_answers(std::size_t n, std::function<void(PtySession&)> then) {
  return [n, then](PtySession& s, DoorFault&) {
    ASSERT_NO_FATAL_FAILURE(to_menu(s));
    ASSERT_NO_FATAL_FAILURE(fill_artist(s, n));
    then(s);
  };
}

// To the menu, the artist form's display program painting, then `then`.
std::function<void(PtySession&, DoorFault&)> while_painting(std::function<void(PtySession&)> then) {
  return [then](PtySession& s, DoorFault&) {
    ASSERT_NO_FATAL_FAILURE(to_menu(s));
    ASSERT_NO_FATAL_FAILURE(to_painting(s));
    then(s);
  };
}

void hang_up(PtySession& s) { s.hang_up(); }
void sigterm(PtySession& s) { s.signal(SIGTERM); }

// After a row's idle warning has shown over the screen `before`: the key "x"
// takes it away, row 25 is back as it was, and `key_done` says the key did
// its work; then the caller drops.
void idle_warning_then_x(PtySession& s, const std::function<bool(const Screen&)>& key_done) {
  const Screen before = s.screen();
  ASSERT_NO_FATAL_FAILURE(expect_at(s, 25, 1, kIdleWarning));
  s.send("x");
  ASSERT_TRUE(s.wait_for([&](const Screen& sc) {
    for (int col = 1; col <= 80; ++col) {
      if (!(sc.cell(25, col) == before.cell(25, col))) return false;
    }
    return key_done(sc);
  })) << s.screen().dump();
  s.hang_up();
}

// A start refused: the one line on the caller's terminal (standard error
// there), and nothing made in the door directory.
std::function<void(DoorFault&)> refused_with(std::string why) {
  return [why](DoorFault& f) {
    EXPECT_EQ(f.callers.front()->output(), refusal_output(why));
    EXPECT_EQ(f.door.dir.files(), f.files_before);
  };
}

// The partial application of the artist's first `n` lines.
std::map<std::string, std::string> partial(std::size_t n) { return {{"ARTIST.APP.PARTIAL", pixel_kid_app(n)}}; }

// ------------------------------------------------------------ a node that is not the door's

// A directory of someone else's beside the door's nodes, with a file and an
// application in it: what a symbolic link named node1 leads to.
void someone_elses_dir(DoorDir& door) {
  ::mkdir(door.path("elsewhere").c_str(), 0755);
  door.dir.write("elsewhere/KEEP.TXT", "keep");
  door.dir.write("elsewhere/OLD.APP", "old\r\n");
}

void expect_untouched(const DoorDir& door) {
  EXPECT_EQ(door.dir.read("elsewhere/KEEP.TXT"), "keep");
  EXPECT_EQ(door.dir.read("elsewhere/OLD.APP"), "old\r\n");
}

constexpr std::string_view kNodeRefused = "Node 1 cannot be used at the moment; the sysop has been told why.";

// The first caller is refused with one line and status 1; `clear` puts the
// node right as a sysop would, and the next caller comes in.
std::function<void(PtySession&, DoorFault&)> refused_then(std::function<void(DoorFault&)> clear) {
  return [clear](PtySession& s, DoorFault& f) {
    EXPECT_EQ(s.wait_exit(2s), 1);
    EXPECT_TRUE(s.screen().contains(std::string(kNodeRefused))) << s.screen().dump();
    clear(f);
    PtySession& next = f.next_caller();
    ASSERT_NO_FATAL_FAILURE(to_menu(next));
    next.hang_up();
  };
}

// ------------------------------------------------------------ a delivery cut short

// The hidden name a delivery of node 1 in the door directory sets the node's
// file `name` down under in the inbox.
std::string hidden_name(const DoorDir& door, const std::string& name) {
  struct stat dir {
  }, file{};
  ::stat(door.dir.path().c_str(), &dir);
  ::stat(door.path(name).c_str(), &file);
  char ino[24];
  std::snprintf(ino, sizeof ino, "%llx", static_cast<unsigned long long>(file.st_ino));
  return "inbox/.incoming-" + std::to_string(dir.st_dev) + "." + std::to_string(dir.st_ino) + ".node1-" + ino;
}

// What a session killed in the middle of delivering node1/AR-ART.APP leaves.
enum class CutShort {
  linked_before_the_original_went,  // a hard link into the inbox, the original still there
  set_down_then_named,              // the hidden link named in the inbox, the original still there
  copy_half_written,                // the copy to another file system half written
  copy_named,                       // the copy named in the inbox, the original still there
};

std::function<void(DoorDir&)> cut_short(CutShort when) {
  return [when](DoorDir& door) {
    ::mkdir(door.path("node1").c_str(), 0700);
    ::mkdir(door.path("inbox").c_str(), 0700);
    door.dir.write("node1/AR-ART.APP", pixel_kid_app());
    const std::string hidden = hidden_name(door, "node1/AR-ART.APP");
    switch (when) {
      case CutShort::linked_before_the_original_went:
        ::link(door.path("node1/AR-ART.APP").c_str(), door.path("inbox/AR-ART.APP").c_str());
        break;
      case CutShort::set_down_then_named:
        ::link(door.path("node1/AR-ART.APP").c_str(), door.path(hidden).c_str());
        ::link(door.path(hidden).c_str(), door.path("inbox/AR-ART.APP").c_str());
        break;
      case CutShort::copy_half_written:
        door.dir.write(hidden, pixel_kid_app().substr(0, 100));
        break;
      case CutShort::copy_named:
        door.dir.write(hidden, pixel_kid_app());
        ::link(door.path(hidden).c_str(), door.path("inbox/AR-ART.APP").c_str());
        break;
    }
  };
}

// The next caller on the node finds the application in the inbox once.
void next_caller_comes(PtySession& s, DoorFault&) {
  ASSERT_NO_FATAL_FAILURE(to_menu(s));
  s.hang_up();
}

// Every numbered name of AR-ART.APP taken in the inbox (by empty files).
void every_number_taken(DoorDir& door) {
  ::mkdir(door.path("inbox").c_str(), 0700);
  for (int n = 1; n <= 99999; ++n) {
    const std::string name = n == 1 ? "AR-ART.APP" : "AR-ART-" + std::to_string(n) + ".APP";
    ::close(::open(door.path("inbox/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  }
}

const DoorFaultRow kRows[] = {
    // A caller who drops at each stage: every accepted line is kept.
    {.name = "caller_drops_at_the_intro",
     .drive =
         [](PtySession& s, DoorFault&) {
           ASSERT_NO_FATAL_FAILURE(wait_intro(s));
           s.hang_up();
         },
     .log = {"node 1: end: "}},
    {.name = "caller_drops_at_the_menu", .drive = at_menu(hang_up), .log = {"node 1: end: "}},
    {.name = "caller_drops_while_a_display_program_runs",
     .prepare = slow_first_page,
     .drive = while_painting(hang_up),
     .log = {"node 1: end: "}},
    {.name = "caller_drops_mid_answer",
     .drive = after_answers(3,
                            [](PtySession& s) {
                              s.send("555-01");
                              s.hang_up();
                            }),
     .inbox = partial(3),
     .log = {"node 1: end: "}},
    {.name = "caller_drops_at_the_end_screen",
     .drive = at_menu([](PtySession& s) {
       s.send(std::string(xterm::up) + "\r");
       ASSERT_NO_FATAL_FAILURE(expect_at(s, 23, 23, kEnterPrompt));
       s.hang_up();
     }),
     .log = {"node 1: end: "}},
    {.name = "caller_drops_in_the_closing_lines_hold",
     .drive = at_menu([](PtySession& s) {
       ASSERT_NO_FATAL_FAILURE(door_quit(s));
       s.hang_up();
     }),
     .log = {"node 1: end: "}},

    // The board ends the door: SIGTERM mid-form and while a display program runs.
    {.name = "sigterm_mid_form",
     .drive = after_answers(3, sigterm),
     .inbox = partial(3),
     .log = {"node 1: end: terminated"}},
    {.name = "sigterm_while_a_display_program_runs",
     .prepare = slow_first_page,
     .drive = while_painting(sigterm),
     .log = {"node 1: end: terminated"}},

    // kill -9 mid-form: nothing can run then, but the next caller on the node
    // finds the leftover delivered as unfinished before the node is laid out.
    {.name = "killed_mid_form_then_the_next_caller",
     .drive =
         [](PtySession& s, DoorFault& f) {
           ASSERT_NO_FATAL_FAILURE(to_menu(s));
           ASSERT_NO_FATAL_FAILURE(fill_artist(s, 4));
           s.signal(SIGKILL);
           s.wait_exit(2s);
           EXPECT_EQ(f.door.dir.read("node1/ARTIST.APP"), pixel_kid_app(4));
           PtySession& next = f.next_caller();
           ASSERT_NO_FATAL_FAILURE(to_menu(next));
           EXPECT_EQ(f.door.inbox(), std::vector<std::string>{"ARTIST.APP.PARTIAL"}) << "delivered at the start";
           EXPECT_FALSE(f.door.dir.exists("node1/ARTIST.APP"));
           next.hang_up();
         },
     .status = 128 + SIGKILL,
     .inbox = partial(4),
     .log = {"node 1: unfinished application delivered as ARTIST.APP.PARTIAL"}},

    // The caller's time runs out while a display program runs (one that never
    // ends on its own): the run ends within a second or two all the same.
    {.name = "time_runs_out_while_a_display_program_runs",
     .prepare = slow_first_page,
     .drop = {"door.sys", door_sys(1, "Zed", 3)},
     .drive = while_painting([](PtySession&) {}),
     .ends_within = 5s,  // 3 s left at the start
     .log = {"node 1: end: time left used up"}},

    // No key while a display program runs (one that never ends on its own):
    // the idle limit ends the session as it does at a prompt.
    {.name = "idle_limit_while_a_display_program_runs",
     .prepare = slow_first_page,
     .args = {"--idle", "0.05"},
     .drive = while_painting([](PtySession&) {}),
     .ends_within = 6s,  // 3 s of idle time
     .log = {"node 1: end: idle limit"}},

    // An inbox that takes nothing (here a file where the directory belongs):
    // the finished application stays in the node's directory, the log says
    // where, and once the inbox is back the node's next start delivers it as
    // the finished application it is, not as an unfinished one.
    {.name = "an_inbox_that_takes_nothing",
     .prepare = [](DoorDir& door) { door.dir.write("inbox", "not a directory"); },
     .drive =
         [](PtySession& s, DoorFault& f) {
           ASSERT_NO_FATAL_FAILURE(to_menu(s));
           ASSERT_NO_FATAL_FAILURE(fill_artist(s));
           ASSERT_NO_FATAL_FAILURE(door_quit(s));
           s.send("x");
           ASSERT_EQ(s.wait_exit(), 0);
           EXPECT_EQ(f.door.dir.read("node1/AR-ART.APP"), pixel_kid_app());
           const std::string log = f.door.log();
           EXPECT_NE(log.find("node 1: could not deliver AR-ART.APP to the inbox " + f.door.path("inbox") +
                              ": Not a directory; it stays in " + f.door.path("node1/AR-ART.APP")),
                     std::string::npos)
               << log;
           f.door.dir.remove("inbox");
           PtySession& next = f.next_caller();
           ASSERT_NO_FATAL_FAILURE(to_menu(next));
           EXPECT_EQ(f.door.inbox(), std::vector<std::string>{"AR-ART.APP"}) << "delivered at the start";
           next.hang_up();
         },
     .inbox = {{"AR-ART.APP", pixel_kid_app()}},
     .log = {"node 1: application delivered as AR-ART.APP"}},

    // A drop file with odd values: node 0, a huge time left, LF line ends, a
    // caller's name with control characters and "../". The door runs; the
    // name reaches the log as one line that nothing in it can forge or
    // colour, and no file is made anywhere but in the door's places.
    {.name = "a_drop_file_with_odd_values",
     .drop = {"door32.sys",
              [] {
                const std::string alias =
                    "../../x\x1b[2J\rforged line\x07\xc2\x9b"
                    "31m";
                const std::string crlf =
                    testing::Door32Sys{
                        .real_name = "Real " + alias, .alias = alias, .minutes = "99999999999", .node = "0"}
                        .text();
                std::string lf;
                for (std::size_t i = 0; i < crlf.size(); ++i) {
                  if (crlf.compare(i, 2, "\r\n") != 0) lf += crlf[i];
                }
                return lf;
              }()},
     .drive =
         [](PtySession& s, DoorFault& f) {
           ASSERT_NO_FATAL_FAILURE(to_menu(s));
           EXPECT_TRUE(f.door.dir.exists("node0/MENUSCR.EXE"));
           s.hang_up();
         },
     .node = 0,
     .log = {"node 0: start: caller \"../../x\\x1b[2J\\x0dforged line\\x07\\xc2\\x9b31m\", DOOR32.SYS, 1440 min "
             "left\n"},
     .check =
         [](DoorFault& f) {
           const std::string log = f.door.log();
           EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
           std::vector<std::string> want = f.files_before;
           for (const char* made : {"inbox", "krvapp.log", "node0.lock"}) want.push_back(made);
           std::sort(want.begin(), want.end());
           EXPECT_EQ(f.door.dir.files(), want);
         }},

    // A DOOR.SYS of 31 lines with what DOS tools and boards leave after it:
    // a ^Z (the DOS end of a text file), blank lines. It is the short form.
    {.name = "a_31_line_door_sys_ending_in_ctrl_z",
     .drop = {"DOOR.SYS", short_door_sys(1, "Zed", 600) + "\x1a"},
     .drive = at_menu(hang_up),
     .log = {"node 1: start: caller \"Zed\", DOOR.SYS, 10 min left"}},
    {.name = "a_31_line_door_sys_and_blank_lines",
     .drop = {"DOOR.SYS", short_door_sys(1, "Zed", 600) + "\r\n\r\n"},
     .drive = at_menu(hang_up),
     .log = {"node 1: start: caller \"Zed\", DOOR.SYS, 10 min left"}},

    // Drop files that are not ones: refused in one line that names the real
    // problem, its control bytes escaped for the sysop's terminal, nothing made.
    {.name = "a_drop_file_over_1_mb",
     .drop = {"door32.sys", door32_sys(1, "Zed", 60) + std::string(2 << 20, '\n')},
     .drive = [](PtySession&, DoorFault&) {},
     .status = 2,
     .check = refused_with("door32.sys: too large for a drop file (over 1 MB)")},
    {.name = "control_bytes_in_a_drop_file_reach_stderr_escaped",
     .drop = {"door32.sys", door32_sys(1, "Zed", 60).replace(0, 1, "\x1b]2;x\x07\x9b")},
     .drive = [](PtySession&, DoorFault&) {},
     .status = 2,
     .check = refused_with("door32.sys: line 1 (comm type): \"\\x1b]2;x\\x07\\x9b\" is not a number")},

    // krvapp.log that is no log: a FIFO hangs no start, a link leads the
    // callers' lines nowhere else. The door runs without it and says so.
    {.name = "krvapp_log_a_fifo",
     .prepare = [](DoorDir& door) { ::mkfifo(door.path("krvapp.log").c_str(), 0644); },
     .drive =
         [](PtySession& s, DoorFault& f) {
           runs_without_its_log(s, f, "a FIFO or a device");
           f.door.dir.remove("krvapp.log");  // no one may wait on it when the log is read
         }},
    {.name = "krvapp_log_a_symbolic_link",
     .prepare =
         [](DoorDir& door) {
           door.dir.write("elsewhere", "");
           std::filesystem::create_symlink(door.path("elsewhere"), door.path("krvapp.log"));
         },
     .drive = [](PtySession& s, DoorFault& f) { runs_without_its_log(s, f, "a symbolic link"); },
     .check = [](DoorFault& f) { EXPECT_EQ(f.door.dir.read("elsewhere"), ""); }},

    // No time left (a board writes a negative count for a caller who
    // overspent): the door says so and ends at once.
    {.name = "no_time_left",
     .drop = {"door.sys", door_sys(1, "Zed", -30)},
     .drive = [](PtySession& s,
                 DoorFault&) { ASSERT_NO_FATAL_FAILURE(expect_at(s, 25, 1, "Your time is up: the door closes.")); },
     .log = {"node 1: end: time left used up"}},

    // The idle warning on row 25 goes when a key comes, and what was painted
    // there is back as it was; the key still does its work.
    {.name = "the_idle_warning_leaves_row_25_as_it_was_at_the_menu",
     .args = {"--idle", "0.05"},
     .drive = at_menu([](PtySession& s) {
       idle_warning_then_x(s, [](const Screen& sc) { return sc.row_text(10).substr(59, 6) == "artist"; });
     })},
    {.name = "the_idle_warning_leaves_row_25_as_it_was_in_a_field",
     .args = {"--idle", "0.05"},
     .drive = after_answers(3,
                            [](PtySession& s) {
                              idle_warning_then_x(
                                  s, [](const Screen& sc) { return sc.row_text(13).substr(20, 1) == "x"; });
                            }),
     .inbox = partial(3)},

    // A break while the warning shows: the warning goes before the break is
    // reported, so no stale warning scrolls up with the report, nor comes
    // back over it at the prompt's key.
    {.name = "a_break_while_the_idle_warning_shows",
     .args = {"--idle", "0.05"},
     .drive = after_answers(13,
                            [](PtySession& s) {
                              ASSERT_NO_FATAL_FAILURE(expect_at(s, 25, 1, kIdleWarning));
                              s.send(xterm::ctrl_break);
                              ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen().dump();
                              EXPECT_FALSE(s.screen().contains("No key for a while")) << s.screen().dump();
                              EXPECT_TRUE(s.screen().contains("*Break*")) << s.screen().dump();
                              s.send("x");
                              s.wait_exit(2s);
                              EXPECT_FALSE(s.screen().contains("No key for a while")) << s.screen().dump();
                            }),
     .inbox = partial(10)},

    // A caller whose client stops reading while the door has much to show,
    // then drops or is ended by the board: the door does not sit on its
    // stalled writes.
    {.name = "a_caller_who_stops_reading_then_drops",
     .drive = after_answers(3,
                            [](PtySession& s) {
                              stop_reading(s);
                              s.hang_up();
                            }),
     .inbox = partial(3)},
    {.name = "a_caller_who_stops_reading_then_sigterm",
     .drive = after_answers(3,
                            [](PtySession& s) {
                              stop_reading(s);
                              s.signal(SIGTERM);
                            }),
     .inbox = partial(3)},

    // A node1 that is a symbolic link to someone else's directory: refused
    // with its reason, nothing followed, nothing there removed or delivered.
    {.name = "a_node_that_is_a_symbolic_link",
     .prepare =
         [](DoorDir& door) {
           someone_elses_dir(door);
           ::symlink(door.path("elsewhere").c_str(), door.path("node1").c_str());
         },
     .drive = refused_then([](DoorFault& f) {
       expect_untouched(f.door);
       f.door.dir.remove("node1");
     }),
     .status = 1,
     .log = {"/node1 is a symbolic link, not a directory of the door's"}},
    // The node's directory swapped for a link during the session: the end's
    // removal stays in the directory the session had, and the link's
    // target is untouched.
    {.name = "a_node_swapped_for_a_symbolic_link_during_the_session",
     .prepare = someone_elses_dir,
     .drive =
         [](PtySession& s, DoorFault& f) {
           ASSERT_NO_FATAL_FAILURE(to_menu(s));
           std::filesystem::rename(f.door.path("node1"), f.door.path("node1.moved"));
           ::symlink(f.door.path("elsewhere").c_str(), f.door.path("node1").c_str());
           s.hang_up();
           EXPECT_EQ(s.wait_exit(2s), 0);
           expect_untouched(f.door);
           EXPECT_TRUE(std::filesystem::is_empty(f.door.path("node1.moved"))) << "the session's own directory emptied";
           f.door.dir.remove("node1");
           f.door.dir.remove("node1.moved");
         }},
    // A node1 that is a file or a FIFO is told as what it is.
    {.name = "a_node_that_is_a_fifo",
     .prepare = [](DoorDir& door) { ::mkfifo(door.path("node1").c_str(), 0600); },
     .drive = refused_then([](DoorFault& f) { f.door.dir.remove("node1"); }),
     .status = 1,
     .log = {"node1 is a FIFO, not a directory of the door's"}},
    {.name = "a_node_that_is_a_file",
     .prepare = [](DoorDir& door) { door.dir.write("node1", "x"); },
     .drive = refused_then([](DoorFault& f) { f.door.dir.remove("node1"); }),
     .status = 1,
     .log = {"node1 is a regular file, not a directory of the door's"}},
    // A node blocked by an application the inbox does not take: the caller
    // is told in one line, the log has the true reason; once the inbox is
    // back, the next caller's start delivers it.
    {.name = "a_node_blocked_by_an_undeliverable_application",
     .prepare =
         [](DoorDir& door) {
           ::mkdir(door.path("node1").c_str(), 0700);
           door.dir.write("node1/AR-ART.APP", pixel_kid_app());
           door.dir.write("inbox", "not a directory");
         },
     .drive = refused_then([](DoorFault& f) { f.door.dir.remove("inbox"); }),
     .status = 1,
     .inbox = {{"AR-ART.APP", pixel_kid_app()}},
     .log = {"node 1: cannot start: could not deliver AR-ART.APP to the inbox ", ": Not a directory; it stays in ",
             "node 1: application delivered as AR-ART.APP"}},
    // Every numbered name taken: the application gets a unique one.
    {.name = "every_numbered_name_taken",
     .prepare = every_number_taken,
     .drive =
         [](PtySession& s, DoorFault& f) {
           ASSERT_NO_FATAL_FAILURE(to_menu(s));
           ASSERT_NO_FATAL_FAILURE(fill_artist(s));
           ASSERT_NO_FATAL_FAILURE(door_quit(s));
           s.send("x");
           ASSERT_EQ(s.wait_exit(), 0);
           std::vector<std::string> unique;
           for (const std::string& n : f.door.inbox())
             if (n.starts_with("AR-ART-u")) unique.push_back(n);
           ASSERT_EQ(unique.size(), 1u);
           EXPECT_EQ(f.door.inbox().size(), 100000u);
           EXPECT_EQ(f.door.inbox_file(unique[0]), pixel_kid_app());
           EXPECT_NE(f.door.log().find("application delivered as " + unique[0]), std::string::npos) << f.door.log();
           std::filesystem::remove_all(f.door.path("inbox"));
           ::mkdir(f.door.path("inbox").c_str(), 0700);
         },
     .ends_within = 10s},
    // A session killed at each instant of a delivery: the next caller's
    // start finds the application in the inbox exactly once and no hidden
    // file left behind.
    {.name = "killed_after_the_inbox_link_before_the_original_went",
     .prepare = cut_short(CutShort::linked_before_the_original_went),
     .drive = next_caller_comes,
     .inbox = {{"AR-ART.APP", pixel_kid_app()}}},
    {.name = "killed_after_the_name_before_the_original_went",
     .prepare = cut_short(CutShort::set_down_then_named),
     .drive = next_caller_comes,
     .inbox = {{"AR-ART.APP", pixel_kid_app()}},
     .log = {"is in the inbox as AR-ART.APP"}},
    {.name = "killed_during_the_copy_to_another_file_system",
     .prepare = cut_short(CutShort::copy_half_written),
     .drive = next_caller_comes,
     .inbox = {{"AR-ART.APP", pixel_kid_app()}},
     .log = {"node 1: application delivered as AR-ART.APP"}},
    {.name = "a_half_copy_an_earlier_version_left",
     .prepare =
         [](DoorDir& door) {
           cut_short(CutShort::copy_half_written)(door);
           door.dir.remove(hidden_name(door, "node1/AR-ART.APP"));
           door.dir.write("inbox/.incoming-999999999-0", "half");  // no process has that number
         },
     .drive = next_caller_comes,
     .inbox = {{"AR-ART.APP", pixel_kid_app()}}},
    {.name = "killed_after_the_copy_was_named_before_the_original_went",
     .prepare = cut_short(CutShort::copy_named),
     .drive = next_caller_comes,
     .inbox = {{"AR-ART.APP", pixel_kid_app()}},
     .log = {"is in the inbox as AR-ART.APP"}},
};

INSTANTIATE_TEST_SUITE_P(Door, DoorFaults, ::testing::ValuesIn(kRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace krv::e2e
