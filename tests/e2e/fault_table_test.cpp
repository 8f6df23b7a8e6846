// The fault table: the program run from outside under one fault per row, and
// the same four things asserted at the end of every row, whatever the fault:
//
//   * the files: every application file (*.APP in any letter case, regular
//     files only) holds every accepted line and nothing else, and no other
//     one exists;
//   * the exit: every run the row started ended, with status 0;
//   * the terminal: handed back as it was found (the pty's modes, colours
//     reset, the cursor shown in its own shape), or as much of it as can
//     still reach a caller who reads nothing more (the modes) or whose
//     terminal is gone (nothing);
//   * no process left: none in a run's session, and none started with the
//     row's environment mark, display programs and their children included.
//
// The rows, by the fault each guards:
//
//   fault 1  two runs in one directory corrupt each other
//              fault1_two_runs_one_form
//   fault 2  a caller who stops reading hangs the run beyond SIGTERM, SIGHUP
//              fault2_caller_stops_reading_then_sigterm
//              fault2_caller_stops_reading_then_sighup
//   fault 3  a cursor key split into Esc and "[A", keys lost in bursts, a Del
//            split by a network hop, Esc and a letter in one read
//              fault3_cursor_key_arriving_while_a_command_runs
//              fault3_del_split_by_42ms
//              fault3_esc_and_a_letter_in_one_read
//              fault3_burst_of_10000_cursor_keys
//   a lone ESC split from the rest of its key by a network hop erases the
//   answer: over ssh, or anywhere with krvapp.conf's escape_wait
//              esc_split_from_its_key_by_100ms_over_ssh
//              esc_split_by_400ms_with_escape_wait_1000
//   fault 4  a pipe named like the application file hangs the run
//              fault4_pipe_named_like_the_file
//   fault 5  a link named like the application file is written through; the
//            quit sequence follows links it deletes
//              fault5_link_named_like_the_file
//              fault5_links_among_the_deleted_programs
//   fault 6  disk full mid-line leaves a cut-off last line
//              fault6_disk_full_mid_line
//   fault 7  a display program that ignores signals outlives the run
//              fault7_display_program_ignoring_signals_with_a_child
//              fault7_display_program_ignoring_signals_at_sigterm
//              ctrl_break_on_a_display_program_ignoring_it
//   fault 8  SIGHUP with the terminal still attached leaves the cursor hidden
//              fault8_sighup_with_the_terminal_attached
//   fault 9  wildcard deletion misses names holding a literal "*"
//              no row here: the program only ever deletes its own fixed
//              names, and krvcmd (the command interpreter) matches no
//              wildcards, so no run reaches the match from outside. Its row
//              is DosFiles.DeleteMatchesNamesThatHoldWildcardCharacters in
//              tests/unit/dos_files_test.cpp.
//   a hard link named like the application file is written through
//              hard_link_named_like_the_file
//   the file name's encoding: CP437 initials give a name in raw CP437 bytes,
//   and outside a UTF-8 locale the glyphs 0x80-0x9F give raw C1 controls
//              name_in_the_system_encoding
//              c1_controls_from_the_initials_in_the_c_locale
//   the memory: a paste of megabytes, a display program asking ESC [ 6 n
//            without end and never reading, held without bound
//              typeahead_8mb_paste_while_a_command_runs
//              answers_to_a_program_that_never_reads
//   and the ways a run can go wrong from outside:
//              disk_full_at_a_line_end, read_only_directory,
//              display_program_missing, display_program_crashing,
//              display_program_never_ending_broken_off,
//              display_program_killed (SIGKILL), comspec_bad,
//              pty_closed_mid_form
//
// A row (FaultRow) is, in this order, each but `name` and `drive` optional:
//   name       the test's name, its fault's number first;
//   prepare    lays out the application directory before the run starts
//              (`fault.elsewhere` is a directory beside it, for links to
//              point into; `fault.cleanups` run before the directories go);
//   env        overrides of the run's environment;
//   disk_room  the bytes a file may grow to before the disk counts as full
//              (FileSizeLimit on the run);
//   drive      takes the run from its start to its end, with ASSERTs on what
//              the fault must look like (the stop report, say); it may start
//              more runs in the same directory (fault.another_run()), send
//              keys and signals; GTEST_SKIP in it skips the row;
//   files      the application files at the end and their bytes;
//   left       how much of the terminal can be handed back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../unit/temp_dir.h"
#include "app_steps.h"

namespace krv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ------------------------------------------------------------ steps

// The artist form's first two questions: the handle and the real name.
constexpr Pos kHandle{10, 9}, kRealName{11, 13};

// ARTIST.APP's bytes once `answered` answers are given (all by default).
std::string artist_file(std::size_t answered = SIZE_MAX, const ArtistAnswers& a = {}) {
  return crlf_lines(artist_lines(a, answered));
}

// The stop report `report` (its beginning), then the key that ends the run.
void stopped_with(PtySession& s, std::string_view report) {
  ASSERT_TRUE(s.wait_for_text(report)) << "no \"" << report << "\"\n" << s.screen().dump();
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen().dump();
  s.send(" ");
}

// Ctrl+Break in a field: the run stops, a key ends it.
void break_off(PtySession& s) {
  s.send(xterm::ctrl_break);
  stopped_with(s, "*Break*");
}

// From the menu: the artist form, the first `n` answers typed, the last one
// not waited on (the run may stop at it).
void type_answers(PtySession& s, std::size_t n) {
  const FormAnswers form = artist_form({});
  ASSERT_NO_FATAL_FAILURE(fill_form(s, form, 0, n - 1));
  s.send(form.answers[n - 1] + std::string(xterm::enter));
}

// The handle typed as `keys` (they end with Enter) at its field, till the
// real name's field waits.
void type_handle(AppRun& run, std::string_view keys) {
  ASSERT_NO_FATAL_FAILURE(wait_field(run, kHandle));
  run.session.send(keys);
  ASSERT_NO_FATAL_FAILURE(wait_field(run, kRealName));
}

// From the menu: quit to dos, through the end screen.
void quit(PtySession& s) {
  choose(s, 4);
  ASSERT_NO_FATAL_FAILURE(expect_at(s, 23, 23, kEnterPrompt));
  s.send(xterm::enter);
  ASSERT_TRUE(s.wait_for_text("LOGiN: KRVAPP")) << s.screen().dump();
}

// ------------------------------------------------------------ the table's machinery

// How much of the terminal a row's runs can hand back.
enum class Left {
  handed_back,  // modes as found, colours reset, the cursor shown in its own shape
  modes_only,   // the caller reads nothing more: the modes are back, the bytes may never come
  closed,       // the terminal itself was closed
};

class Fault;

// Each member has its default, so that a row names only what it sets.
struct FaultRow {
  const char* name = "";
  std::function<void(Fault&, AppDir&)> prepare = {};
  std::map<std::string, std::optional<std::string>> env = {};
  std::optional<rlim_t> disk_room = {};
  std::function<void(AppRun&, Fault&)> drive = {};
  std::map<std::string, std::string> files = {};
  Left left = Left::handed_back;
};
void PrintTo(const FaultRow& r, std::ostream* out) { *out << r.name; }

// One row's runs and what they need around them.
class Fault {
 public:
  Fault(const FaultRow& row, const std::string& mark) : mark_(mark), env_(row.env) {
    const auto eq = mark.find('=');
    env_[mark.substr(0, eq)] = mark.substr(eq + 1);
    std::optional<testing::FileSizeLimit> limit;
    run = std::make_unique<AppRun>(
        [&](AppDir& d) {
          if (row.prepare) row.prepare(*this, d);
          if (row.disk_room) limit.emplace(*row.disk_room);
        },
        env_);
  }
  ~Fault() {
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
    // Whatever a failed row left running goes with it.
    for (pid_t pid : processes_with_env(mark_)) ::kill(pid, SIGKILL);
  }
  Fault(const Fault&) = delete;
  Fault& operator=(const Fault&) = delete;

  // Another run of the program in the same directory.
  PtySession& another_run() {
    SessionOptions o = krvapp_options(run->dir.path());
    for (const auto& [k, v] : env_) o.env[k] = v;
    others.push_back(std::make_unique<PtySession>(o));
    return *others.back();
  }
  std::vector<PtySession*> sessions() {
    std::vector<PtySession*> all{&run->session};
    for (auto& o : others) all.push_back(o.get());
    return all;
  }
  // The processes still alive of the row's runs: in their sessions, or
  // started with the row's mark.
  std::vector<pid_t> processes_left() {
    std::vector<pid_t> left = processes_with_env(mark_);
    for (PtySession* s : sessions()) {
      for (pid_t pid : session_processes(s->pid()))
        if (std::find(left.begin(), left.end(), pid) == left.end()) left.push_back(pid);
    }
    return left;
  }

  AppDir elsewhere{AppDir::empty};
  std::vector<std::function<void()>> cleanups;  // before the directories go, last first
  std::unique_ptr<AppRun> run;
  std::vector<std::unique_ptr<PtySession>> others;

 private:
  std::string mark_;  // "NAME=value" in the environment of every run of the row
  std::map<std::string, std::optional<std::string>> env_;
};

// The application files: regular files named *.APP in any letter case.
std::map<std::string, std::string> app_files(const AppDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".APP" && fs::is_regular_file(e.symlink_status())) {
      files[e.path().filename().string()] = dir.read(e.path().filename().string());
    }
  }
  return files;
}

// The run's exit and its terminal.
void expect_ended_and_handed_back(PtySession& s, const termios& fresh, Left left, const std::string& who) {
  SCOPED_TRACE(who);
  const auto status = s.wait_exit();
  ASSERT_TRUE(status.has_value()) << who << " did not end\n" << s.screen().dump();
  EXPECT_EQ(*status, 0);
  if (left == Left::closed) return;
  expect_modes_as_found(s, fresh);
  if (left == Left::handed_back) expect_cursor_handed_back(s);
}

class FaultTable : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultTable, KeepsEveryAcceptedLineAndHandsEverythingBack) {
  const FaultRow& row = GetParam();
  const termios fresh = fresh_pty_modes();
  Fault fault(row, "KRV_FAULT_ROW=" + std::to_string(::getpid()) + "-" + row.name);
  row.drive(*fault.run, fault);
  // A row that failed on its way already says why; its runs are ended with it.
  if (IsSkipped() || HasFatalFailure()) return;

  const auto sessions = fault.sessions();
  for (std::size_t i = 0; i < sessions.size(); ++i)
    expect_ended_and_handed_back(*sessions[i], fresh, row.left,
                                 i == 0 ? std::string("the run") : "run " + std::to_string(i + 1));
  EXPECT_EQ(app_files(fault.run->dir), row.files);

  // A process on its way out may take a moment to go; one left behind stays.
  std::vector<pid_t> left = fault.processes_left();
  for (int i = 0; i < 100 && !left.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    left = fault.processes_left();
  }
  std::string named;
  for (pid_t pid : left) named += " " + std::to_string(pid) + " " + proc_stat(pid).value_or(ProcStat{}).name;
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the row are left:" << named;
}

// ------------------------------------------------------------ the rows

// Drives more than one row takes.

// The artist form from the start, the handle "Zed" answered, then `end` at
// the real name's field.
std::function<void(AppRun&, Fault&)> handle_then(std::function<void(PtySession&)> end) {
  return [end](AppRun& run, Fault&) {
    ASSERT_NO_FATAL_FAILURE(run.to_menu());
    run.choose(0);
    ASSERT_NO_FATAL_FAILURE(type_handle(run, "Zed\r"));
    end(run.session);
  };
}

// The artist form from the start, then `then` once its display program has
// painted (it prints "painting") and while it may still run. A program that
// writes on without a pause is shown once it pauses, which under the
// sanitizers and a loaded machine can take longer than the usual wait.
std::function<void(AppRun&, Fault&)> while_painting(std::function<void(AppRun&)> then) {
  return [then](AppRun& run, Fault&) {
    ASSERT_NO_FATAL_FAILURE(run.to_menu());
    run.choose(0);
    ASSERT_TRUE(run.session.wait_for_text("painting", std::chrono::seconds(60))) << run.session.screen().dump();
    then(run);
  };
}

// The artist form from the start, `n` answers typed, and the run stops with
// `report` at the last one.
std::function<void(AppRun&, Fault&)> stops_at_answer(std::size_t n, std::string report) {
  return [n, report](AppRun& run, Fault&) {
    ASSERT_NO_FATAL_FAILURE(run.to_menu());
    ASSERT_NO_FATAL_FAILURE(type_answers(run.session, n));
    ASSERT_NO_FATAL_FAILURE(stopped_with(run.session, report));
  };
}

// A caller who stops reading while the program has much to show (each resize
// repaints the whole screen, far more than the terminal's buffers hold),
// then the signal `sig`.
std::function<void(AppRun&, Fault&)> stop_reading_then(int sig) {
  return [sig](AppRun& run, Fault&) {
    ASSERT_NO_FATAL_FAILURE(run.to_menu());
    run.session.stop_reading();
    for (int i = 0; i < 100; ++i) {
      run.session.resize(i % 2 ? 25 : 26, i % 2 ? 80 : 81);
      std::this_thread::sleep_for(3ms);
    }
    run.session.signal(sig);
  };
}

// At the handle: "Zee", ESC, `gap`, then "[D" (with the ESC, the cursor
// left) and "d": the handle is "Zed" when the ESC waited for its key.
std::function<void(AppRun&, Fault&)> esc_split_by(std::chrono::milliseconds gap) {
  return [gap](AppRun& run, Fault&) {
    ASSERT_NO_FATAL_FAILURE(run.to_menu());
    run.choose(0);
    ASSERT_NO_FATAL_FAILURE(wait_field(run, kHandle));
    run.session.send("Zee\x1b");
    std::this_thread::sleep_for(gap);
    run.session.send("[Dd\r");
    ASSERT_NO_FATAL_FAILURE(wait_field(run, kRealName));
    break_off(run.session);
  };
}

// A row's display program, a shell script.
std::function<void(Fault&, AppDir&)> install(std::string name, std::string script) {
  return [name = std::move(name), script = std::move(script)](Fault&, AppDir& dir) { dir.install(name, script); };
}

// A display program that paints, then takes a while.
const std::string kSlowPainter = "#!/bin/sh\nprintf painting\nsleep 0.3\n";
// A display program that ignores every polite signal, and its child that does too.
const std::string kDeafPainter =
    "#!/bin/sh\ntrap '' TERM HUP INT\n(trap '' TERM HUP INT; exec sleep 30) &\nprintf painting\n";

// A display program that paints, then waits for the file GO (the test's
// signal that it has done what it does meanwhile).
const std::string kWaitingPainter = "#!/bin/sh\nprintf painting\nwhile [ ! -e GO ]; do sleep 0.05; done\n";

// The most memory the run has held so far (VmHWM), in MiB.
long peak_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}
// What the run may come to hold beyond what it held before, whatever it is
// sent: the keyboard buffer, the command's input and the answers it holds are
// bounded far below this. Not under AddressSanitizer, whose quarantine keeps
// what is freed (up to 256 MB) for a while.
void expect_bounded_growth(AppRun& run, long before_mib) {
#if defined(__SANITIZE_ADDRESS__)
  (void)run;
  (void)before_mib;
#else
  constexpr long kMemoryGrowthMib = 32;
  EXPECT_LT(peak_mib(run.session.pid()) - before_mib, kMemoryGrowthMib) << "it held " << before_mib << " MiB before";
#endif
}

// `fault.elsewhere`'s file that a link in the application directory points at.
constexpr std::string_view kVictim = "not the program's\r\n";

const FaultRow kRows[] = {
    // Fault 1. Two runs in one directory, one form: the second stops at the
    // file the first holds, without touching it, and the first's file loses
    // nothing.
    {.name = "fault1_two_runs_one_form",
     .drive =
         [](AppRun& run, Fault& f) {
           const FormAnswers form = artist_form({});
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           ASSERT_NO_FATAL_FAILURE(fill_form(run.session, form, 0, 3));
           PtySession& second = f.another_run();
           ASSERT_NO_FATAL_FAILURE(to_menu(second));
           choose(second, 0);
           ASSERT_NO_FATAL_FAILURE(stopped_with(second, "Permission denied in line 30 of module KRV1     at address"));
           EXPECT_EQ(run.dir.read("ARTIST.APP"), artist_file(3));
           ASSERT_NO_FATAL_FAILURE(fill_form(run.session, form, 3));
           ASSERT_NO_FATAL_FAILURE(quit(run.session));
         },
     .files = {{"AR-ART.APP", artist_file()}}},

    // Fault 2. A caller who stops reading: the terminal's buffers fill, and a
    // termination request or a hang-up still ends the run.
    {.name = "fault2_caller_stops_reading_then_sigterm", .drive = stop_reading_then(SIGTERM), .left = Left::modes_only},
    {.name = "fault2_caller_stops_reading_then_sighup", .drive = stop_reading_then(SIGHUP), .left = Left::modes_only},

    // Fault 3. A cursor key whose ESC was read with the Enter before the
    // command and whose "[A" waited in the kernel while it ran: the key, not
    // Esc and "[A".
    {.name = "fault3_cursor_key_arriving_while_a_command_runs",
     .prepare = install("FORMA1.EXE", kSlowPainter),
     .drive =
         [](AppRun& run, Fault&) {
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           run.session.send(std::string(xterm::enter) + std::string(xterm::esc));
           ASSERT_TRUE(run.session.wait_for_text("painting")) << run.session.screen().dump();
           run.session.send("[A");
           ASSERT_NO_FATAL_FAILURE(type_handle(run, "Zed\r"));
           break_off(run.session);
         },
     .files = {{"ARTIST.APP", artist_file(1)}}},
    // Del split by a network hop after "ESC [3": the key, not a "~".
    {.name = "fault3_del_split_by_42ms",
     .drive =
         [](AppRun& run, Fault&) {
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           run.choose(0);
           ASSERT_NO_FATAL_FAILURE(wait_field(run, kHandle));
           run.session.send("Zexd" + std::string(xterm::left) + std::string(xterm::left) + "\x1b[3");
           std::this_thread::sleep_for(42ms);
           run.session.send("~");
           ASSERT_NO_FATAL_FAILURE(type_handle(run, "\r"));
           break_off(run.session);
         },
     .files = {{"ARTIST.APP", artist_file(1)}}},
    // Over ssh a lone ESC waits longer: one split from its "[D" by 100 ms is
    // still the cursor key, not Esc (which erases the answer) and "[D".
    {.name = "esc_split_from_its_key_by_100ms_over_ssh",
     .env = {{"SSH_CONNECTION", "127.0.0.1 40000 127.0.0.1 22"}},
     .drive = esc_split_by(100ms),
     .files = {{"ARTIST.APP", artist_file(1)}}},
    // krvapp.conf's escape_wait sets the wait anywhere.
    {.name = "esc_split_by_400ms_with_escape_wait_1000",
     .prepare = [](Fault&, AppDir& d) { d.write("krvapp.conf", "escape_wait = 1000\n"); },
     .drive = esc_split_by(400ms),
     .files = {{"ARTIST.APP", artist_file(1)}}},
    // tmux passes a quick Esc and letter on as one ESC Z: the Esc erases the
    // line, the Z is typed.
    {.name = "fault3_esc_and_a_letter_in_one_read",
     .env = {{"TERM", "tmux-256color"}},
     .drive =
         [](AppRun& run, Fault&) {
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           run.choose(0);
           ASSERT_NO_FATAL_FAILURE(type_handle(run, "abc\x1bZed\r"));
           break_off(run.session);
         },
     .files = {{"ARTIST.APP", artist_file(1)}}},
    // 10,000 keys typed while a command runs: they wait in the kernel and are
    // read in pieces after it.
    {.name = "fault3_burst_of_10000_cursor_keys",
     .prepare = install("FORMA1.EXE", kSlowPainter),
     .drive = while_painting([](AppRun& run) {
       std::string keys = "Zed";
       for (int i = 0; i < 5000; ++i) keys += std::string(xterm::left) + std::string(xterm::right);
       run.session.send(keys + "\r");
       ASSERT_NO_FATAL_FAILURE(wait_field(run, kRealName));
       break_off(run.session);
     }),
     .files = {{"ARTIST.APP", artist_file(1)}}},

    // 8 MB of keys (Home, again and again) typed while a display program
    // runs and reads nothing: what does not fit in the keyboard buffer is
    // dropped with a bell, the memory stays bounded, and the keys typed after
    // it count.
    {.name = "typeahead_8mb_paste_while_a_command_runs",
     .prepare = install("FORMA1.EXE", kWaitingPainter),
     .drive = while_painting([](AppRun& run) {
       const long before = peak_mib(run.session.pid());
       std::string keys;
       while (keys.size() < (8 << 20)) keys += xterm::home;
       run.session.send(keys);
       run.dir.write("GO", "");
       ASSERT_NO_FATAL_FAILURE(type_handle(run, std::string(xterm::esc) + "Zed\r"));
       expect_bounded_growth(run, before);
       break_off(run.session);
     }),
     .files = {{"ARTIST.APP", artist_file(1)}}},
    // A display program that asks for the cursor position 12 million times
    // and never reads the answers: no more of them are held than a few KiB.
    {.name = "answers_to_a_program_that_never_reads",
     .prepare = install("FORMA1.EXE",
                        "#!/bin/sh\nprintf painting\n"
                        "awk 'BEGIN { s = \"\\033[6n\"; for (i = 0; i < 22; i++) s = s s; "
                        "for (n = 0; n < 3; n++) printf \"%s\", s }'\n"
                        "printf asked\n"
                        "while [ ! -e GO ]; do sleep 0.05; done\n"),
     .drive = while_painting([](AppRun& run) {
       const long before = peak_mib(run.session.pid());
       // Every question was answered once "asked" shows; the program ends at GO.
       ASSERT_TRUE(run.session.wait_for_text("asked", 60s)) << run.session.screen().dump();
       expect_bounded_growth(run, before);
       run.dir.write("GO", "");
       ASSERT_NO_FATAL_FAILURE(type_handle(run, "Zed\r"));
       break_off(run.session);
     }),
     .files = {{"ARTIST.APP", artist_file(1)}}},

    // Fault 4. Only a regular file is an application file: a pipe under its
    // name stops the run at once, never waited on.
    {.name = "fault4_pipe_named_like_the_file",
     .prepare = [](Fault&, AppDir& d) { ASSERT_EQ(::mkfifo(d.file("ARTIST.APP").c_str(), 0644), 0); },
     .drive =
         [](AppRun& run, Fault&) {
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           run.choose(0);
           ASSERT_NO_FATAL_FAILURE(stopped_with(run.session, "Path/File access error in line 30 of module KRV1"));
           EXPECT_TRUE(fs::is_fifo(run.dir.file("ARTIST.APP")));
         }},

    // Fault 5. A link under the file's name is never written through.
    {.name = "fault5_link_named_like_the_file",
     .prepare =
         [](Fault& f, AppDir& d) {
           f.elsewhere.write("VICTIM", kVictim);
           fs::create_symlink(f.elsewhere.file("VICTIM"), d.file("Artist.App"));
         },
     .drive =
         [](AppRun& run, Fault& f) {
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           run.choose(0);
           ASSERT_NO_FATAL_FAILURE(stopped_with(run.session, "Path/File access error in line 30 of module KRV1"));
           EXPECT_EQ(f.elsewhere.read("VICTIM"), kVictim);
           EXPECT_TRUE(fs::is_symlink(run.dir.file("Artist.App")));
         }},
    // A hard link is another file's content under our name: it is refused
    // as a symbolic link is, never cut or written through.
    {.name = "hard_link_named_like_the_file",
     .prepare =
         [](Fault&, AppDir& d) {
           d.write("VICTIM.TXT", kVictim);
           fs::create_hard_link(d.file("VICTIM.TXT"), d.file("ARTIST.APP"));
         },
     .drive =
         [](AppRun& run, Fault&) {
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           run.choose(0);
           ASSERT_NO_FATAL_FAILURE(stopped_with(run.session, "Path/File access error in line 30 of module KRV1"));
           EXPECT_EQ(run.dir.read("VICTIM.TXT"), kVictim);
         },
     .files = {{"ARTIST.APP", std::string(kVictim)}}},
    // The quit sequence deletes links as entries: a link to a read-only file,
    // a dangling one and one to a directory all go, their targets stay.
    {.name = "fault5_links_among_the_deleted_programs",
     .prepare =
         [](Fault& f, AppDir& d) {
           fs::copy_file(d.file("KRV1.EXE"), f.elsewhere.file("KRV1.EXE"));
           ::chmod(f.elsewhere.file("KRV1.EXE").c_str(), 0555);
           d.remove("KRV1.EXE");
           fs::create_symlink(f.elsewhere.file("KRV1.EXE"), d.file("KRV1.EXE"));
           fs::create_directory(f.elsewhere.file("FOLDER"));
           d.remove("FORMC1.EXE");
           fs::create_directory_symlink(f.elsewhere.file("FOLDER"), d.file("FORMC1.EXE"));
           d.remove("FORMM2.EXE");
           fs::create_symlink(f.elsewhere.file("NOTHING"), d.file("FORMM2.EXE"));
         },
     .drive =
         [](AppRun& run, Fault& f) {
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           ASSERT_NO_FATAL_FAILURE(quit(run.session));
           EXPECT_FALSE(run.session.screen().contains(" in line 110 ")) << run.session.screen().dump();
           EXPECT_EQ(run.dir.files(), std::vector<std::string>{"KRVAPP.DAT"});
           EXPECT_EQ(fs::status(f.elsewhere.file("KRV1.EXE")).permissions() & fs::perms::all,
                     fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec);
           EXPECT_TRUE(fs::is_directory(f.elsewhere.file("FOLDER")));
         }},

    // Fault 6. The disk fills in the middle of the real name's line: the file
    // keeps the header, and not a byte of the line that did not fit.
    {.name = "fault6_disk_full_mid_line",
     .disk_room = artist_file(1).size() + 5,
     .drive = stops_at_answer(2, "Disk full in line 30 of module KRV1"),
     .files = {{"ARTIST.APP", artist_file(1)}}},

    // Fault 7. A display program that ignores every polite signal, and its
    // child: ended with the command, or with the run.
    {.name = "fault7_display_program_ignoring_signals_with_a_child",
     .prepare = install("FORMA1.EXE", kDeafPainter + "exit 0\n"),
     .drive = handle_then(break_off),
     .files = {{"ARTIST.APP", artist_file(1)}}},
    // Ctrl+Break on a display program deaf to it: the command is ended after
    // the break's grace, and the form goes on.
    {.name = "ctrl_break_on_a_display_program_ignoring_it",
     .prepare = install("FORMA1.EXE", kDeafPainter + "while :; do sleep 1; done\n"),
     .drive = while_painting([](AppRun& run) {
       run.session.send(xterm::ctrl_break);
       ASSERT_NO_FATAL_FAILURE(type_handle(run, "Zed\r"));
       break_off(run.session);
     }),
     .files = {{"ARTIST.APP", artist_file(1)}}},
    {.name = "fault7_display_program_ignoring_signals_at_sigterm",
     .prepare = install("FORMA1.EXE", kDeafPainter + "while :; do sleep 1; done\n"),
     .drive = while_painting([](AppRun& run) { run.session.signal(SIGTERM); }),
     .left = Left::modes_only},

    // Fault 8. A hang-up signal with the terminal still there: it is handed back.
    {.name = "fault8_sighup_with_the_terminal_attached",
     .drive = handle_then([](PtySession& s) { s.signal(SIGHUP); }),
     .files = {{"ARTIST.APP", artist_file(1)}}},

    // The file name's encoding: initials with CP437 letters give a name in
    // the system's encoding (UTF-8 here) and CP437 in the file.
    {.name = "name_in_the_system_encoding",
     .env = {{"LANG", "C.UTF-8"}},
     .drive =
         [](AppRun& run, Fault&) {
           ArtistAnswers typed;
           typed.personal[9] = "\xc3\xa9";  // é as the terminal sends it
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           ASSERT_NO_FATAL_FAILURE(fill_form(run, artist_form(typed)));
           ASSERT_NO_FATAL_FAILURE(quit(run.session));
         },
     .files = {{"\xc3\xa9-ART.APP",
                [] {
                  ArtistAnswers in_file;
                  in_file.personal[9] = "\x82";
                  return artist_file(SIZE_MAX, in_file);
                }()}}},

    // In the C locale the CP437 bytes of the initials are the name's bytes,
    // and 0x9B there is the 8-bit CSI: ESC [ to a terminal listing the
    // directory. Such a name is refused as REN refuses a control character;
    // the file keeps its name and the run goes on.
    {.name = "c1_controls_from_the_initials_in_the_c_locale",
     .env = {{"LANG", "C"}},
     .drive =
         [](AppRun& run, Fault&) {
           ArtistAnswers typed;
           typed.personal[9] =
               "\x9b"
               "2J";  // the CP437 terminal's ¢, then 2J
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           ASSERT_NO_FATAL_FAILURE(fill_form(run, artist_form(typed)));
           ASSERT_NO_FATAL_FAILURE(quit(run.session));
         },
     .files = {{"ARTIST.APP",
                [] {
                  ArtistAnswers in_file;
                  in_file.personal[9] =
                      "\x9b"
                      "2J";
                  return artist_file(SIZE_MAX, in_file);
                }()}}},

    // The disk fills exactly at a line's end.
    {.name = "disk_full_at_a_line_end",
     .disk_room = artist_file(2).size(),
     .drive = stops_at_answer(3, "Disk full in line 30 of module KRV1"),
     .files = {{"ARTIST.APP", artist_file(2)}}},

    // A directory that takes no new file: a write-protected disk (a read-only
    // mount, for root, whom file modes do not stop) or one the user may not
    // write.
    {.name = "read_only_directory",
     .prepare =
         [](Fault& f, AppDir& d) {
           const std::string path = d.path();
           if (geteuid() == 0) {
             if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
             f.cleanups.push_back([path] { ::umount2(path.c_str(), MNT_DETACH); });
             ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
           } else {
             ::chmod(path.c_str(), 0555);
             f.cleanups.push_back([path] { ::chmod(path.c_str(), 0755); });
           }
         },
     .drive =
         [](AppRun& run, Fault&) {
           if (::access(run.dir.path().c_str(), W_OK) == 0) GTEST_SKIP() << "no read-only directory can be made here";
           ASSERT_NO_FATAL_FAILURE(run.to_menu());
           run.choose(0);
           // EROFS reads as the write-protected disk, EACCES as a file that may not be created.
           ASSERT_NO_FATAL_FAILURE(stopped_with(
               run.session, geteuid() == 0 ? "Permission denied in line 30" : "Path/File access error in line 30"));
         }},

    // Display programs that fail: the form goes on.
    {.name = "display_program_missing",
     .prepare = [](Fault&, AppDir& d) { d.remove("FORMA1.EXE"); },
     .drive = handle_then(break_off),
     .files = {{"ARTIST.APP", artist_file(1)}}},
    {.name = "display_program_crashing",
     .prepare = install("FORMA1.EXE", "#!/bin/sh\nprintf painting\nkill -SEGV $$\n"),
     .drive = handle_then(break_off),
     .files = {{"ARTIST.APP", artist_file(1)}}},
    {.name = "display_program_never_ending_broken_off",
     .prepare = install("FORMA1.EXE", "#!/bin/sh\nprintf painting\nwhile :; do sleep 1; done\n"),
     .drive = while_painting([](AppRun& run) {
       run.session.send(xterm::ctrl_break);
       ASSERT_NO_FATAL_FAILURE(type_handle(run, "Zed\r"));
       break_off(run.session);
     }),
     .files = {{"ARTIST.APP", artist_file(1)}}},
    {.name = "display_program_killed",
     .prepare = install("FORMA1.EXE", "#!/bin/sh\necho $$ >FORMA1.PID\nprintf painting\nsleep 30\n"),
     .drive = while_painting([](AppRun& run) {
       std::ifstream pid_file(run.dir.file("FORMA1.PID"));
       pid_t pid = 0;
       ASSERT_TRUE(pid_file >> pid);
       ::kill(pid, SIGKILL);
       ASSERT_NO_FATAL_FAILURE(type_handle(run, "Zed\r"));
       break_off(run.session);
     }),
     .files = {{"ARTIST.APP", artist_file(1)}}},

    // An interpreter that cannot start: the run stops at its first command.
    {.name = "comspec_bad",
     .env = {{"COMSPEC", "/nonexistent/COMMAND.COM"}},
     .drive = [](AppRun& run, Fault&) { ASSERT_NO_FATAL_FAILURE(stopped_with(run.session, "Illegal function call")); }},

    // The caller's connection goes in the middle of a form: every line
    // printed stays.
    {.name = "pty_closed_mid_form",
     .drive = handle_then([](PtySession& s) { s.hang_up(); }),
     .files = {{"ARTIST.APP", artist_file(1)}},
     .left = Left::closed},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace krv::e2e
