// Faults of the terminal, the keyboard and the commands, one row each: what
// happens to the run, and after it: the application file holds every
// accepted line and nothing else, the exit status, the state the terminal is
// left in, and that no process of the run is left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_steps.h"

namespace krv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fixture program in the application directory: a shell script, which the
// interpreter starts like any native program.
std::function<void(AppDir&)> install(std::string name, std::string script) {
  return [name = std::move(name), script = std::move(script)](AppDir& dir) {
    dir.write(name, script);
    fs::permissions(dir.file(name), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  };
}

// The artist form's first two questions: the handle and the real name.
struct Position {
  int row, col;
};
constexpr Position kHandle{10, 9}, kRealName{11, 13};

void wait_field(AppRun& run, Position at) {
  ASSERT_TRUE(run.session.wait_for([&](const Screen& s) {
    return s.cursor().row == at.row && s.cursor().col == at.col && s.cursor().visible;
  })) << "no field at " << at.row << "," << at.col << "\n"
      << run.session.screen().dump();
}

// Ctrl+Break in a field, and a key for the end-of-run prompt.
void break_and_key(AppRun& run) {
  run.session.send(xterm::ctrl_break);
  ASSERT_TRUE(run.session.wait_for_text("Hit any key to return to system")) << run.session.screen().dump();
  run.session.send("x");
}

// From the menu: the handle typed as `keys` (they end with Enter), then a break
// at the real name.
void handle_then_break(AppRun& run, std::string_view keys) {
  wait_field(run, kHandle);
  run.session.send(keys);
  wait_field(run, kRealName);
  break_and_key(run);
}

// A caller who stops reading while the program has much to show: each
// resize repaints the whole screen, far more than the terminal's buffers hold.
void stop_reading_and_repaint(AppRun& run) {
  run.session.hold_output(true);
  for (int i = 0; i < 100; ++i) {
    run.session.resize(i % 2 ? 25 : 26, i % 2 ? 80 : 81);
    std::this_thread::sleep_for(3ms);
  }
}

// How the terminal is left.
enum class Left {
  handed_back,  // modes as found, the cursor shown with its start shape, colours reset
  modes_only,   // the caller read nothing more: the modes are back, the bytes may never have come
  closed,       // the terminal itself was closed
};

struct FaultRow {
  const char* name;
  std::function<void(AppDir&)> prepare;
  std::map<std::string, std::optional<std::string>> env;
  std::function<void(AppRun&)> drive;
  std::vector<std::string> artist_lines;  // what ARTIST.APP holds; no file when empty
  Left left = Left::handed_back;
};
void PrintTo(const FaultRow& r, std::ostream* out) { *out << r.name; }

const std::string kHandleLine = "Artist App For Zed";

const FaultRow kRows[] = {
    // A cursor key whose ESC was read with the Enter before the command and
    // whose "[A" waited in the kernel while it ran: the key, not Esc and "[A".
    {"CursorKeyArrivingWhileACommandRuns",
     install("FORMA1.EXE", "#!/bin/sh\nprintf painting\nsleep 0.3\n"),
     {},
     [](AppRun& run) {
       run.to_menu();
       run.session.send(std::string(xterm::enter) + std::string(xterm::esc));
       ASSERT_TRUE(run.session.wait_for_text("painting")) << run.session.screen().dump();
       run.session.send("[A");
       handle_then_break(run, "Zed\r");
     },
     {kHandleLine}},
    // Del split by a network hop after "ESC [3": the key, not a "~".
    {"DelSplitBy42ms",
     {},
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       wait_field(run, kHandle);
       run.session.send("Zexd" + std::string(xterm::left) + std::string(xterm::left) + "\x1b[3");
       std::this_thread::sleep_for(42ms);
       run.session.send("~");
       handle_then_break(run, "\r");
     },
     {kHandleLine}},
    // tmux passes a quick Esc and letter on as one ESC Z: the Esc erases the line, the Z is typed.
    {"EscAndALetterInOneRead",
     {},
     {{"TERM", "tmux-256color"}},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       handle_then_break(run, "abc\x1bZed\r");
     },
     {kHandleLine}},
    // 10,000 keys typed while a command runs: they wait in the kernel and are
    // read in pieces after it.
    {"BurstOf10000CursorKeys",
     install("FORMA1.EXE", "#!/bin/sh\nprintf painting\nsleep 0.3\n"),
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       ASSERT_TRUE(run.session.wait_for_text("painting")) << run.session.screen().dump();
       std::string keys = "Zed";
       for (int i = 0; i < 5000; ++i) keys += std::string(xterm::left) + std::string(xterm::right);
       run.session.send(keys + "\r");
       wait_field(run, kRealName);
       break_and_key(run);
     },
     {kHandleLine}},
    // A caller who stops reading: the terminal's buffers fill, and a
    // termination request or hang-up still ends the run.
    {"CallerStopsReadingThenSigterm",
     {},
     {},
     [](AppRun& run) {
       run.to_menu();
       stop_reading_and_repaint(run);
       run.session.signal(SIGTERM);
     },
     {},
     Left::modes_only},
    {"CallerStopsReadingThenSighup",
     {},
     {},
     [](AppRun& run) {
       run.to_menu();
       stop_reading_and_repaint(run);
       run.session.signal(SIGHUP);
     },
     {},
     Left::modes_only},
    // A hang-up signal with the terminal still there: it is handed back.
    {"SighupWithTheTerminalAttached",
     {},
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       wait_field(run, kHandle);
       run.session.send("Zed\r");
       wait_field(run, kRealName);
       run.session.signal(SIGHUP);
     },
     {kHandleLine}},
    {"PtyClosedMidForm",
     {},
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       wait_field(run, kHandle);
       run.session.send("Zed\r");
       wait_field(run, kRealName);
       run.session.hang_up();
     },
     {kHandleLine},
     Left::closed},
    // Display programs that fail: the form goes on.
    {"DisplayProgramMissing",
     [](AppDir& d) { d.remove("FORMA1.EXE"); },
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       handle_then_break(run, "Zed\r");
     },
     {kHandleLine}},
    {"DisplayProgramCrashing",
     install("FORMA1.EXE", "#!/bin/sh\nprintf painting\nkill -SEGV $$\n"),
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       handle_then_break(run, "Zed\r");
     },
     {kHandleLine}},
    {"DisplayProgramNeverEndingBrokenOff",
     install("FORMA1.EXE", "#!/bin/sh\nprintf painting\nwhile :; do sleep 1; done\n"),
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       ASSERT_TRUE(run.session.wait_for_text("painting")) << run.session.screen().dump();
       run.session.send(xterm::ctrl_break);
       handle_then_break(run, "Zed\r");
     },
     {kHandleLine}},
    {"DisplayProgramKilled",
     install("FORMA1.EXE", "#!/bin/sh\necho $$ >FORMA1.PID\nprintf painting\nsleep 30\n"),
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       ASSERT_TRUE(run.session.wait_for_text("painting")) << run.session.screen().dump();
       std::ifstream pid_file(run.dir.file("FORMA1.PID"));
       pid_t pid = 0;
       ASSERT_TRUE(pid_file >> pid);
       ::kill(pid, SIGKILL);
       handle_then_break(run, "Zed\r");
     },
     {kHandleLine}},
    // A display program that ignores every polite signal, and its child.
    {"DisplayProgramIgnoringSignalsWithAChild",
     install("FORMA1.EXE",
             "#!/bin/sh\ntrap '' TERM HUP INT\n(trap '' TERM HUP INT; exec sleep 30) &\nprintf painting\nexit 0\n"),
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       handle_then_break(run, "Zed\r");
     },
     {kHandleLine}},
    {"DisplayProgramIgnoringSignalsAtSigterm",
     install("FORMA1.EXE",
             "#!/bin/sh\ntrap '' TERM HUP INT\n(trap '' TERM HUP INT; exec sleep 30) &\nprintf painting\n"
             "while :; do sleep 1; done\n"),
     {},
     [](AppRun& run) {
       run.to_menu();
       run.choose(0);
       ASSERT_TRUE(run.session.wait_for_text("painting")) << run.session.screen().dump();
       run.session.signal(SIGTERM);
     },
     {},
     Left::modes_only},
    {"ComspecBad",
     {},
     {{"COMSPEC", "/nonexistent/COMMAND.COM"}},
     [](AppRun& run) {
       ASSERT_TRUE(run.session.wait_for_text("Hit any key to return to system")) << run.session.screen().dump();
       EXPECT_TRUE(run.session.screen().contains("Illegal function call")) << run.session.screen().dump();
       run.session.send("x");
     },
     {}},
};

class FaultRows : public ::testing::TestWithParam<FaultRow> {};
INSTANTIATE_TEST_SUITE_P(Terminal, FaultRows, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The processes whose environment carries `tag`: every process of one run.
std::vector<pid_t> processes_tagged(const std::string& tag) {
  std::vector<pid_t> found;
  const std::string mark = "KRV_FAULT_ROW=" + tag;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < env.size();) {
      const std::size_t end = std::min(env.find('\0', at), env.size());
      if (env.compare(at, end - at, mark) == 0) found.push_back(std::stoi(name));
      at = end + 1;
    }
  }
  return found;
}

termios fresh_pty_modes() {
  int master = -1, slave = -1;
  termios t{};
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(tcgetattr(slave, &t), 0);
  close(slave);
  close(master);
  return t;
}

void expect_modes_as_found(PtySession& session) {
  const termios fresh = fresh_pty_modes();
  const termios now = session.modes();
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), fresh.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_EQ(now.c_iflag & (ICRNL | IXON), fresh.c_iflag & (ICRNL | IXON));
  EXPECT_EQ(now.c_oflag & OPOST, fresh.c_oflag & OPOST);
  EXPECT_EQ(now.c_cc[VINTR], fresh.c_cc[VINTR]);
}

TEST_P(FaultRows, EndsCleanly) {
  const FaultRow& row = GetParam();
  const std::string tag = std::to_string(::getpid()) + "-" + row.name;
  auto env = row.env;
  env["KRV_FAULT_ROW"] = tag;
  AppRun run(row.prepare, env);
  row.drive(run);
  if (HasFatalFailure()) return;

  EXPECT_EQ(run.wait_end(), 0);

  if (row.artist_lines.empty()) {
    EXPECT_FALSE(run.dir.exists("ARTIST.APP"));
  } else {
    std::string want;
    for (const std::string& line : row.artist_lines) want += line + "\r\n";
    EXPECT_EQ(run.dir.read("ARTIST.APP"), want);
  }

  switch (row.left) {
    case Left::handed_back: {
      expect_modes_as_found(run.session);
      const Screen shown = run.session.screen();
      EXPECT_TRUE(shown.cursor().visible) << shown.cursor();
      EXPECT_EQ(shown.cursor().shape, 1) << "the terminal's own block shape";
      const std::string& out = run.session.output();
      EXPECT_TRUE(std::regex_search(out, std::regex("\x1b\\[0m\x1b\\[[0-9;]*H(\r\n)?\x1b\\[0 q\x1b\\[\\?25h$")))
          << "ends with " << ::testing::PrintToString(out.substr(out.size() - std::min<std::size_t>(out.size(), 40)));
      break;
    }
    case Left::modes_only: expect_modes_as_found(run.session); break;
    case Left::closed: break;
  }

  // A process killed at the end may take a moment to go.
  std::vector<pid_t> left = processes_tagged(tag);
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    left = processes_tagged(tag);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the run are left, the first " << left.front();
  for (pid_t pid : left) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace krv::e2e
