// The fault table: the program run from outside under one fault per row, and
// the same four things asserted after every row, whatever the fault:
//
//   * every application file (*.APP, any letter case, regular files only)
//     holds every accepted line and nothing else, and no other one exists;
//   * every run the row started ended with exit status 0;
//   * its terminal was handed back: the cursor shown, the pty's modes those
//     of a fresh pty;
//   * no process of its session is left (display programs included).
//
// A row (FaultRow) is:
//   name       the test's name;
//   prepare    lays out the application directory before the run starts
//              (optional; `fault.elsewhere` is a directory beside it, for
//              links to point into; `fault.cleanups` run before it goes);
//   env        overrides of the run's environment;
//   disk_room  the bytes a file may grow to before the disk counts as full
//              (a file-size limit on the run: the system takes part of a
//              write and refuses the rest, as a full disk does);
//   drive      takes the run from its start to its end, with ASSERTs on what
//              the fault must look like (the stop report, say); it may start
//              more runs (fault.another_run()) and send keys and signals
//              (fault.run->session); GTEST_SKIP in it skips the row;
//   files      the application files at the end and their bytes.
//
// The steps below drive the artist form on a PtySession (the main run's or
// another's); artist_file(n) is its file once n fields are answered, so a
// row's `files` reads as "the header and the real name", say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_steps.h"

namespace krv::e2e {
namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ the artist form

struct Position {
  int row, col;
};

constexpr std::array<Position, 14> kPersonal = {{{10, 9},
                                                 {11, 13},
                                                 {12, 22},
                                                 {13, 21},
                                                 {14, 17},
                                                 {15, 11},
                                                 {16, 20},
                                                 {17, 10},
                                                 {18, 8},
                                                 {19, 12},
                                                 {20, 15},
                                                 {21, 18},
                                                 {22, 21},
                                                 {23, 17}}};
constexpr int kChoiceField = 14;     // the key choice on page 2
constexpr int kFields = 14 + 1 + 7;  // and seven Other Info lines from row 17

// The answers as typed (UTF-8, as a terminal sends them). The initials are
// the row's: `initials` as typed, `initials_cp437` as the file holds them.
struct ArtistAnswers {
  std::array<std::string, 14> personal = {"Zed",   "Zed Q", "555-0101", "555-0102", "1977", "City", "State",
                                          "North", "Land",  "AR",       "AAA",      "BBB",  "5",    "9"};
  std::string initials_cp437 = "AR";
  std::string choice = "1";
  std::array<std::string, 7> other = {"other 1", "other 2", "other 3", "other 4", "other 5", "other 6", "other 7"};
};

// The file's lines once `answered` fields are answered, each with CR LF.
std::string artist_file(int answered, const ArtistAnswers& a = {}) {
  const auto& p = a.personal;
  const std::string& h = p[0];
  std::vector<std::pair<int, std::string>> written = {
      {1, "Artist App For " + h},
      {2, h + "'s Real Name is: " + p[1]},
      {3, h + "'s Voice Phone Number is: " + p[2]},
      {4, h + "'s Data Phone Number is: " + p[3]},
      {5, h + "'s Was Born on : " + p[4]},
      {9, h + " is Living in: The " + p[7] + " Region , " + p[8] + ", " + p[6] + ", " + p[5]},
      {10, h + " Wants His Initials to Be: " + a.initials_cp437},
      {11, h + "'s Past Affils Are: " + p[10]},
      {12, h + "'s Current Affils Are: " + p[11]},
      {13, h + " Drew For: " + p[12] + " Years"},
      {14, h + " Has Been BBSin' For: " + p[13] + " Years"},
      {15, h + " Has Chose ANSi"},
      {16, "Other Info..."},
  };
  for (int i = 0; i < 7; ++i) written.push_back({16 + i, a.other[static_cast<std::size_t>(i)]});
  std::string file;
  for (const auto& [after, line] : written)
    if (after <= answered) file += line + "\r\n";
  return file;
}

bool at(const Screen& s, int row, int col, std::string_view text) {
  return s.row_text(row).substr(static_cast<std::size_t>(col - 1), text.size()) == text;
}

// From the start to the menu, on any run.
void to_menu(PtySession& s) {
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return at(sc, 16, 25, kEnterPrompt); })) << s.screen().dump();
  s.send(xterm::enter);
  ASSERT_TRUE(s.wait_for([](const Screen& sc) {
    return at(sc, 10, 60, "artist") && at(sc, 14, 58, "quit to dos") && !sc.contains(kEnterPrompt) &&
           !sc.cursor().visible;
  })) << s.screen().dump();
}

// From the menu: the artist form, fields `from` to `to` - 1 answered.
void answer_fields(PtySession& s, int from, int to, const ArtistAnswers& a = {}) {
  if (from == 0) s.send(xterm::enter);
  for (int i = from; i < to; ++i) {
    if (i == kChoiceField) {
      // The choice poll has begun once page 2's program has hidden its cursor.
      ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.contains("page 2 of 2") && !sc.cursor().visible; }))
          << s.screen().dump();
      s.send(a.choice);
      continue;
    }
    const Position p = i < kChoiceField ? kPersonal[static_cast<std::size_t>(i)] : Position{17 + i - 15, 2};
    ASSERT_TRUE(s.wait_for([&](const Screen& sc) {
      return sc.cursor().visible && sc.cursor().row == p.row && sc.cursor().col == p.col;
    })) << "no field at "
        << p.row << "," << p.col << "\n"
        << s.screen().dump();
    s.send((i < kChoiceField ? a.personal[static_cast<std::size_t>(i)] : a.other[static_cast<std::size_t>(i - 15)]) +
           std::string(xterm::enter));
  }
}

// The whole form and back to the menu.
void fill_form(PtySession& s, const ArtistAnswers& a = {}) {
  answer_fields(s, 0, kFields, a);
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return at(sc, 10, 60, "artist") && !sc.cursor().visible; }))
      << s.screen().dump();
}

// The stop report `report` (its beginning), then the key that ends the run.
void stopped_with(PtySession& s, std::string_view report) {
  ASSERT_TRUE(s.wait_for_text(report)) << "no \"" << report << "\"\n" << s.screen().dump();
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen().dump();
  s.send(" ");
}

// From the menu: quit to dos, through the end screen.
void quit(PtySession& s) {
  s.send(std::string(xterm::down) + std::string(xterm::down) + std::string(xterm::down) + std::string(xterm::down) +
         std::string(xterm::enter));
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return at(sc, 23, 23, kEnterPrompt); })) << s.screen().dump();
  s.send(xterm::enter);
  ASSERT_TRUE(s.wait_for_text("LOGiN: KRVAPP")) << s.screen().dump();
}

// ------------------------------------------------------------ the table's machinery

// Makes the system treat files of the runs started meanwhile as full beyond
// `bytes`: they inherit the limit, and the ignored SIGXFSZ, at their start.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

struct FaultRow;

class Fault {
 public:
  explicit Fault(const FaultRow& row);
  ~Fault() {
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
  }
  Fault(const Fault&) = delete;
  Fault& operator=(const Fault&) = delete;

  // Another run of the program in the same directory.
  PtySession& another_run() {
    others.push_back(std::make_unique<PtySession>(krvapp_options(run->dir.path())));
    return *others.back();
  }
  std::vector<PtySession*> sessions() {
    std::vector<PtySession*> all{&run->session};
    for (auto& o : others) all.push_back(o.get());
    return all;
  }

  AppDir elsewhere{true};
  std::vector<std::function<void()>> cleanups;  // before the directories go, last first
  std::unique_ptr<AppRun> run;
  std::vector<std::unique_ptr<PtySession>> others;
};

struct FaultRow {
  const char* name;
  std::function<void(Fault&, AppDir&)> prepare;
  std::map<std::string, std::optional<std::string>> env;
  std::optional<rlim_t> disk_room;
  std::function<void(Fault&)> drive;
  std::map<std::string, std::string> files;
};
void PrintTo(const FaultRow& r, std::ostream* out) { *out << r.name; }

Fault::Fault(const FaultRow& row) {
  std::optional<FileSizeLimit> limit;
  run = std::make_unique<AppRun>(
      [&](AppDir& d) {
        if (row.prepare) row.prepare(*this, d);
        if (row.disk_room) limit.emplace(*row.disk_room);
      },
      row.env);
}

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

termios fresh_pty_modes() {
  int master = -1, slave = -1;
  termios t{};
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(tcgetattr(slave, &t), 0);
  close(slave);
  close(master);
  return t;
}

// The live processes of session `sid`, as "pid (name)".
std::vector<std::string> session_members(pid_t sid) {
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the name: state, ppid, pgrp, session.
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    rest >> state >> ppid >> pgrp >> session;
    if (session == sid && state != 'Z' && state != 'X') left.push_back(stat.substr(0, close + 1));
  }
  return left;
}

void expect_handed_back(PtySession& s, const termios& fresh, const std::string& who) {
  const auto status = s.wait_exit();
  ASSERT_TRUE(status.has_value()) << who << " did not end\n" << s.screen().dump();
  EXPECT_EQ(*status, 0) << who;
  EXPECT_TRUE(s.screen().cursor().visible) << who << ": " << s.screen().cursor();
  const termios now = s.modes();
  const struct {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bit;
  } flags[] = {
      {"ICANON", &termios::c_lflag, ICANON}, {"ECHO", &termios::c_lflag, ECHO},   {"ISIG", &termios::c_lflag, ISIG},
      {"IEXTEN", &termios::c_lflag, IEXTEN}, {"ICRNL", &termios::c_iflag, ICRNL}, {"IXON", &termios::c_iflag, IXON},
      {"OPOST", &termios::c_oflag, OPOST},
  };
  for (const auto& f : flags) EXPECT_EQ(now.*f.field & f.bit, fresh.*f.field & f.bit) << who << ": " << f.name;
  // A process on its way out may take a moment to go; one left behind stays.
  std::vector<std::string> left = session_members(s.pid());
  for (int i = 0; i < 100 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = session_members(s.pid());
  }
  EXPECT_TRUE(left.empty()) << who << " left " << ::testing::PrintToString(left);
}

class FaultTable : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultTable, KeepsEveryAcceptedLineAndHandsEverythingBack) {
  const FaultRow& row = GetParam();
  const termios fresh = fresh_pty_modes();
  Fault fault(row);
  row.drive(fault);
  // A row that failed on its way already says why; its runs are ended with it.
  if (IsSkipped() || HasFatalFailure()) return;
  const auto sessions = fault.sessions();
  for (std::size_t i = 0; i < sessions.size(); ++i)
    expect_handed_back(*sessions[i], fresh, i == 0 ? std::string("the run") : "run " + std::to_string(i + 1));
  EXPECT_EQ(app_files(fault.run->dir), row.files);
}

// ------------------------------------------------------------ the rows

// `fault.elsewhere`'s file that a link in the application directory points at.
constexpr std::string_view kVictim = "not the program's\r\n";

const FaultRow kRows[] = {
    // Two runs in one directory, one form: the second stops at the file the
    // first holds, without touching it, and the first's file loses nothing.
    {"two_runs_one_form",
     {},
     {},
     {},
     [](Fault& f) {
       PtySession& first = f.run->session;
       ASSERT_NO_FATAL_FAILURE(to_menu(first));
       ASSERT_NO_FATAL_FAILURE(answer_fields(first, 0, 3));
       ASSERT_TRUE(first.wait_for([](const Screen& s) { return s.cursor().row == 13 && s.cursor().col == 21; }));
       PtySession& second = f.another_run();
       ASSERT_NO_FATAL_FAILURE(to_menu(second));
       second.send(xterm::enter);
       ASSERT_NO_FATAL_FAILURE(stopped_with(second, "Permission denied in line 30 of module KRV1     at address"));
       EXPECT_EQ(f.run->dir.read("ARTIST.APP"), artist_file(3));
       ASSERT_NO_FATAL_FAILURE(answer_fields(first, 3, kFields));
       ASSERT_NO_FATAL_FAILURE(quit(first));
     },
     {{"AR-ART.APP", artist_file(kFields)}}},

    // Only a regular file is an application file: a pipe under its name
    // stops the run at once, never waited on.
    {"pipe_named_like_the_file",
     [](Fault&, AppDir& d) { ASSERT_EQ(::mkfifo(d.file("ARTIST.APP").c_str(), 0644), 0); },
     {},
     {},
     [](Fault& f) {
       ASSERT_NO_FATAL_FAILURE(to_menu(f.run->session));
       f.run->session.send(xterm::enter);
       ASSERT_NO_FATAL_FAILURE(stopped_with(f.run->session, "Path/File access error in line 30 of module KRV1"));
       EXPECT_TRUE(fs::is_fifo(f.run->dir.file("ARTIST.APP")));
     },
     {}},

    // A link under the file's name is never written through.
    {"link_named_like_the_file",
     [](Fault& f, AppDir& d) {
       f.elsewhere.write("VICTIM", kVictim);
       fs::create_symlink(f.elsewhere.file("VICTIM"), d.file("Artist.App"));
     },
     {},
     {},
     [](Fault& f) {
       ASSERT_NO_FATAL_FAILURE(to_menu(f.run->session));
       f.run->session.send(xterm::enter);
       ASSERT_NO_FATAL_FAILURE(stopped_with(f.run->session, "Path/File access error in line 30 of module KRV1"));
       EXPECT_EQ(f.elsewhere.read("VICTIM"), kVictim);
       EXPECT_TRUE(fs::is_symlink(f.run->dir.file("Artist.App")));
     },
     {}},

    // The quit sequence deletes links as entries: a link to a read-only file,
    // a dangling one and one to a directory all go, their targets stay.
    {"links_among_the_deleted_programs",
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
     {},
     {},
     [](Fault& f) {
       ASSERT_NO_FATAL_FAILURE(to_menu(f.run->session));
       ASSERT_NO_FATAL_FAILURE(quit(f.run->session));
       EXPECT_FALSE(f.run->session.screen().contains(" in line 110 ")) << f.run->session.screen().dump();
       EXPECT_EQ(f.run->dir.files(), std::vector<std::string>{"KRVAPP.DAT"});
       EXPECT_EQ(fs::status(f.elsewhere.file("KRV1.EXE")).permissions() & fs::perms::all,
                 fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec);
       EXPECT_TRUE(fs::is_directory(f.elsewhere.file("FOLDER")));
     },
     {}},

    // The disk fills in the middle of the real name's line: the file keeps the
    // header, and not a byte of the line that did not fit.
    {"disk_full_mid_line",
     {},
     {},
     artist_file(1).size() + 5,
     [](Fault& f) {
       ASSERT_NO_FATAL_FAILURE(to_menu(f.run->session));
       ASSERT_NO_FATAL_FAILURE(answer_fields(f.run->session, 0, 2));
       ASSERT_NO_FATAL_FAILURE(stopped_with(f.run->session, "Disk full in line 30 of module KRV1"));
     },
     {{"ARTIST.APP", artist_file(1)}}},

    // The disk fills exactly at a line's end.
    {"disk_full",
     {},
     {},
     artist_file(2).size(),
     [](Fault& f) {
       ASSERT_NO_FATAL_FAILURE(to_menu(f.run->session));
       ASSERT_NO_FATAL_FAILURE(answer_fields(f.run->session, 0, 3));
       ASSERT_NO_FATAL_FAILURE(stopped_with(f.run->session, "Disk full in line 30 of module KRV1"));
     },
     {{"ARTIST.APP", artist_file(2)}}},

    // A directory that takes no new file: a write-protected disk (a read-only
    // mount, for root, whom file modes do not stop) or one the user may not
    // write.
    {"read_only_directory",
     [](Fault& f, AppDir& d) {
       if (geteuid() == 0) {
         if (::mount(d.path().c_str(), d.path().c_str(), nullptr, MS_BIND, nullptr) != 0) return;
         const std::string path = d.path();
         f.cleanups.push_back([path] { ::umount2(path.c_str(), MNT_DETACH); });
         ::mount(nullptr, d.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
       } else {
         ::chmod(d.path().c_str(), 0555);
         const std::string path = d.path();
         f.cleanups.push_back([path] { ::chmod(path.c_str(), 0755); });
       }
     },
     {},
     {},
     [](Fault& f) {
       if (::access(f.run->dir.path().c_str(), W_OK) == 0) GTEST_SKIP() << "no read-only directory can be made here";
       ASSERT_NO_FATAL_FAILURE(to_menu(f.run->session));
       f.run->session.send(xterm::enter);
       // EROFS reads as the write-protected disk, EACCES as a file that may not be created.
       ASSERT_NO_FATAL_FAILURE(stopped_with(
           f.run->session, geteuid() == 0 ? "Permission denied in line 30" : "Path/File access error in line 30"));
     },
     {}},

    // Initials with CP437 letters give a name in the system's encoding (UTF-8
    // here) and CP437 in the file.
    {"cp437_initials",
     {},
     {{"LANG", "C.UTF-8"}},
     {},
     [](Fault& f) {
       ArtistAnswers a;
       a.personal[9] = "\xc3\xa9";  // é as the terminal sends it
       a.initials_cp437 = "\x82";
       ASSERT_NO_FATAL_FAILURE(to_menu(f.run->session));
       ASSERT_NO_FATAL_FAILURE(fill_form(f.run->session, a));
       ASSERT_NO_FATAL_FAILURE(quit(f.run->session));
     },
     {{"\xc3\xa9-ART.APP",
       [] {
         ArtistAnswers a;
         a.initials_cp437 = "\x82";
         return artist_file(kFields, a);
       }()}}},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace krv::e2e
