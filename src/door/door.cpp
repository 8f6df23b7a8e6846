#include "door/door.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/door_log.h"
#include "door/drop_file.h"
#include "door/inbox.h"
#include "dos/files.h"
#include "flow/menu.h"
#include "flow/programs.h"
#include "forms/form.h"
#include "fs/names.h"
#include "run/stop.h"
#include "settings/settings.h"
#include "terminal/console.h"
#include "terminal/ending.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

void say(std::string_view line) { write_all(STDERR_FILENO, "krvapp: " + std::string(line) + "\n"); }

std::string absolute(const std::string& dir, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : dir + "/" + path;
}

// An application file: a name ending in ".APP", more than the ending alone.
bool is_app_file(std::string_view name) { return name.size() > 4 && ends_with_name(name, ".APP"); }

// The log's word on an application the inbox did not take.
std::string not_delivered(std::string_view name, const std::string& inbox, const std::string& path) {
  return "could not deliver " + std::string(name) + " to the inbox " + inbox + ": " + std::strerror(errno) +
         "; it stays in " + path;
}

// Where a session keeps its files.
struct Places {
  std::string door_dir, data_dir, node_dir, inbox, log;
};

// A form's file under the name it has while it is filled in (ARTIST.APP):
// left so, it was never finished. A finished one has its renamed name.
bool is_form_in_progress(std::string_view name) {
  for (Role r : {Role::artist, Role::coder, Role::musician, Role::distro}) {
    if (same_name(name, role_form(r).file_name)) return true;
  }
  return false;
}

// Empties a node directory: the programs' copies go, an application file left
// with lines goes to the inbox (as unfinished where its form was not ended,
// or in `finished`, those of this session whose delivery failed, under its
// own name), everything else goes. False (the directory kept) when an
// application could not be delivered.
bool sweep(const Places& p, const DoorLog& log, const std::vector<std::string>& finished = {}) {
  std::vector<std::string> names;
  if (!list_directory(p.node_dir, names)) return errno == ENOENT;
  bool kept = false;
  std::error_code ec;
  for (const std::string& n : names) {
    const std::string path = p.node_dir + "/" + n;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !is_app_program(n) && is_app_file(n)) {
      const bool unfinished =
          is_form_in_progress(n) && std::find(finished.begin(), finished.end(), n) == finished.end();
      if (st.st_size == 0) {
        log.write("application " + n + " with no line removed");
      } else if (auto got = deliver(path, p.inbox, unfinished ? n + std::string(kPartialSuffix) : n)) {
        log.write((unfinished ? "unfinished application delivered as " : "application delivered as ") + *got);
        continue;
      } else {
        log.write(not_delivered(n, p.inbox, path));
        kept = true;
        continue;
      }
    }
    fs::remove_all(path, ec);
  }
  if (!kept) fs::remove_all(p.node_dir, ec);
  return !kept;
}

// The node's directory afresh, with copies of the door directory's programs.
bool lay_out(const Places& p, const DoorLog& log, std::string& why) {
  if (!sweep(p, log)) {
    why = p.node_dir + " holds an application that cannot be delivered";
    return false;
  }
  if (::mkdir(p.node_dir.c_str(), 0755) != 0) {
    why = p.node_dir + ": " + std::strerror(errno);
    return false;
  }
  std::error_code ec;
  for (const std::string& n : programs_in(p.door_dir)) {
    const fs::path to = fs::path(p.node_dir) / n;
    // Copies, not links: the quit sequence deletes them, and it must be able
    // to whatever modes the sysop gave the originals.
    if (!fs::copy_file(fs::path(p.door_dir) / n, to, fs::copy_options::overwrite_existing, ec)) {
      why = to.string() + ": " + ec.message();
      return false;
    }
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  }
  return true;
}

bool make_dir(const std::string& dir, std::string& why) {
  if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
  why = dir + ": " + std::strerror(errno);
  return false;
}

// The node's lock, held for the whole session (closed on exit, whatever ends
// it, kill -9 too): a second session on the same node (a misconfigured
// board, or the next caller while a ghost session still ends) must never lay
// the node's directory out afresh under the first or take its files. The
// lock file beside the node's directory stays; removing it would race.
class NodeLock {
 public:
  // False with errno EWOULDBLOCK when another session holds the node.
  bool take(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return false;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  ~NodeLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

enum class Limit { none, idle, time };

// The caller's terminal: the board's pty on standard input, whatever size it
// reports, in the encoding the board's callers use.
ConsoleOptions caller_console(const DoorOptions& o) {
  ConsoleOptions c;
  c.terminal.fd = STDIN_FILENO;
  c.terminal.assume_full_size = true;
  c.bbs_encoding = o.utf8 ? Encoding::utf8 : Encoding::cp437;
  return c;
}

// The console of one caller: a BBS client on standard input and output, the
// door's time limits, and the node's applications delivered to the inbox.
class DoorConsole : public Console, public InputWatch {
 public:
  DoorConsole(const DoorOptions& o, const DropFile& d, const Places& places, const DoorLog& log)
      : Console(caller_console(o)),
        places_(places),
        log_(log),
        // A day at most: no later sum with it can overflow.
        idle_ms_(std::max<std::int64_t>(1, std::llround(std::min(o.idle_minutes, 24 * 60.0) * 60000.0))),
        last_key_(monotonic_ms()),
        end_at_(last_key_ + d.seconds_left * 1000) {
    set_watch(this);
  }

  Limit limit() const { return limit_; }

  void form_opened(std::string_view name) override { log_.write("form " + std::string(name) + " opened"); }

  void form_finished(std::string_view name) override {
    const std::string path = places_.node_dir + "/" + std::string(name);
    if (auto got = deliver(path, places_.inbox, name)) {
      log_.write("application delivered as " + *got);
    } else {
      // It stays where it is, and goes to the inbox at the end of the session
      // or at the node's next start, under its own name.
      log_.write(not_delivered(name, places_.inbox, path));
      undelivered_.emplace_back(name);
    }
  }

  const std::vector<std::string>& undelivered() const { return undelivered_; }

  std::optional<std::int64_t> deadline() const override {
    // Once a limit is reached, whoever waits must not sleep past the break check.
    if (limit_ != Limit::none) return 0;
    const std::int64_t next = warned_ ? last_key_ + idle_ms_ : last_key_ + idle_ms_ - idle_ms_ / 5;
    return std::min(next, end_at_);
  }

  // Only the caller's time counts while a display program runs: the keys
  // typed meanwhile are not read, so being idle cannot be told.
  std::optional<std::int64_t> command_deadline() const override {
    if (limit_ != Limit::none) return std::nullopt;
    return end_at_;
  }

  void command_check(std::int64_t now) override {
    if (limit_ == Limit::none && now >= end_at_) end_by(Limit::time);
  }

  void check(std::int64_t now, bool key) override {
    if (limit_ != Limit::none) return;
    if (key) {
      last_key_ = now;
      if (warned_) take_warning_back();
    }
    if (now >= end_at_) {
      end_by(Limit::time);
    } else if (now - last_key_ >= idle_ms_) {
      end_by(Limit::idle);
    } else if (!warned_ && now - last_key_ >= idle_ms_ - idle_ms_ / 5) {
      show_warning(idle_ms_ - (now - last_key_));
    }
  }

  // The closing lines stay until a key or 30 s, since a board repaints the
  // moment its door ends.
  void hold_closing_lines() {
    discard_typeahead();
    const std::int64_t until = monotonic_ms() + 30000;
    while (!break_requested && !signal_flags.terminate) {
      if (!read_key().empty()) return;
      if (monotonic_ms() >= until) return;
      wait(-1, ms_until(std::min(until, deadline().value_or(until))));
    }
  }

  // The run ends with the warning up (a break, a limit, a signal): it goes
  // first, before anything scrolls it or paints where it stood. A break is
  // the caller's key, and the idle time counts from it.
  void run_ended(bool by_break_key) {
    if (warned_) take_warning_back();
    if (by_break_key) last_key_ = monotonic_ms();
  }

  // A limit's last word on row 25, where the idle warning stood.
  void say_goodbye() {
    paint_row25(limit_ == Limit::idle ? "No key for too long: the door closes." : "Your time is up: the door closes.");
    flush();
  }

 private:
  void end_by(Limit why) {
    limit_ = why;
    // Ends the run as a hang-up does: at the next break check, with no prompt.
    signal_flags.terminate = 1;
    break_requested = 1;
    // A display program running now is ended as the board's SIGTERM ends it.
    if (signal_flags.command_pgid > 0) ::kill(-static_cast<pid_t>(signal_flags.command_pgid), SIGTERM);
  }

  void paint_row25(std::string_view text) {
    TextScreen& s = screen();
    for (int col = 1; col <= kCols; ++col) {
      const std::size_t i = static_cast<std::size_t>(col - 1);
      s.put(kRows, col, Cell{static_cast<std::uint8_t>(i < text.size() ? text[i] : ' '), make_attr(15, 4)});
    }
  }

  void show_warning(std::int64_t left_ms) {
    for (int col = 1; col <= kCols; ++col) saved_[static_cast<std::size_t>(col - 1)] = screen().at(kRows, col);
    const std::int64_t seconds = (left_ms + 999) / 1000;
    paint_row25(" No key for a while: the door closes in " + std::to_string(seconds) +
                " seconds unless a key is pressed.");
    warned_ = true;
    flush();
  }

  void take_warning_back() {
    for (int col = 1; col <= kCols; ++col) screen().put(kRows, col, saved_[static_cast<std::size_t>(col - 1)]);
    warned_ = false;
    flush();
  }

  const Places& places_;
  const DoorLog& log_;
  const std::int64_t idle_ms_;
  std::int64_t last_key_;
  const std::int64_t end_at_;
  bool warned_ = false;
  std::array<Cell, kCols> saved_{};
  Limit limit_ = Limit::none;
  std::vector<std::string> undelivered_;
};

const char* format_name(DropFile::Format f) {
  switch (f) {
    case DropFile::Format::door32:
      return "DOOR32.SYS";
    case DropFile::Format::door_sys:
      return "DOOR.SYS";
    case DropFile::Format::dorinfo:
      return "DORINFOn.DEF";
  }
  return "";
}

std::string end_reason(const DoorConsole& c, const ProgramEnd& how) {
  if (c.limit() == Limit::idle) return "idle limit";
  if (c.limit() == Limit::time) return "time left used up";
  if (signal_flags.hangup) return "hang-up";
  switch (how.kind()) {
    case ProgramEnd::Kind::end:
      return "quit";
    case ProgramEnd::Kind::brk:
      return signal_flags.terminate ? "terminated" : "break";
    case ProgramEnd::Kind::stop:
      return "stopped: " + stop_report(how.message(), how.where());
  }
  return "";
}

}  // namespace

int run_door(const DoorOptions& o) {
  const DropFileResult parsed = read_drop_file(o.drop_file);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    say(*error);
    return 2;
  }
  const DropFile& drop = std::get<DropFile>(parsed);

  Places p;
  p.door_dir = fs::current_path().string();
  // The door directory's settings, the same for every node; a bad line stops
  // the door before anything is created.
  const auto loaded = load_settings(p.door_dir + "/" + std::string(kSettingsFile));
  if (const auto* error = std::get_if<std::string>(&loaded)) {
    say(*error);
    return 2;
  }
  const Settings& settings = std::get<Settings>(loaded);
  if (programs_in(p.door_dir).empty()) {
    say("the door directory " + p.door_dir + " holds none of the generator's programs (KRVAPP.DAT, PREP.EXE, ...)");
    return 1;
  }
  p.data_dir = o.data_dir.empty() ? p.door_dir : absolute(p.door_dir, o.data_dir);
  p.node_dir = p.data_dir + "/node" + std::to_string(drop.node);
  p.inbox = p.data_dir + "/inbox";
  p.log = p.data_dir + "/krvapp.log";

  if (!drop.ansi) {
    write_all(STDOUT_FILENO,
              "\r\nThe KRv application generator needs an ANSI terminal; please call again with ANSI.\r\n");
    return 0;
  }

  std::string why;
  DoorLog log;
  if (!make_dir(p.data_dir, why) || !make_dir(p.inbox, why)) {
    say(why);
    return 1;
  }
  if (!log.open(p.log, drop.node)) {
    say(p.log + ": " + std::strerror(errno));
    return 1;
  }
  NodeLock lock;
  if (!lock.take(p.node_dir + ".lock")) {
    if (errno == EWOULDBLOCK) {
      log.write("cannot start: node " + std::to_string(drop.node) + " is in use by another session");
      write_all(STDOUT_FILENO, "\r\nNode " + std::to_string(drop.node) +
                                   " is in use by another session; please call again in a moment.\r\n");
    } else {
      log.write("cannot start: " + p.node_dir + ".lock: " + std::strerror(errno));
      say(p.node_dir + ".lock: " + std::strerror(errno));
    }
    return 1;
  }
  std::unique_ptr<DoorConsole> console;
  try {
    console = std::make_unique<DoorConsole>(o, drop, p, log);
  } catch (const TerminalError& e) {
    say(std::string(e.what()).substr(std::string_view("krvapp: ").size()));
    return 1;
  }
  bool ready = lay_out(p, log, why);
  if (ready && ::chdir(p.node_dir.c_str()) != 0) {
    why = p.node_dir + ": " + std::strerror(errno);
    ready = false;
  }
  if (!ready) {
    console->hand_back();
    log.write("cannot start: " + why);
    say(why);
    return 1;
  }
  log.write("start: caller \"" + drop.caller + "\", " + format_name(drop.format) + ", " +
            std::to_string(drop.seconds_left / 60) + " min left");

  try {
    start_up(*console, settings);
  } catch (const ProgramEnd& how) {
    const std::string reason = end_reason(*console, how);
    console->run_ended(how.kind() == ProgramEnd::Kind::brk && !signal_flags.terminate);
    // Whatever the caller leaves is in the inbox before anything more is shown.
    app_file().close_at_end();
    [[maybe_unused]] int back = ::chdir(p.door_dir.c_str());
    sweep(p, log, console->undelivered());
    if (console->limit() != Limit::none) {
      console->say_goodbye();
    } else if (how.kind() == ProgramEnd::Kind::end && !signal_flags.hangup) {
      console->hold_closing_lines();
    } else if (how.kind() != ProgramEnd::Kind::end) {
      finish_run(*console, how);
    }
    console->hand_back();
    log.write("end: " + reason);
  }
  return 0;
}

}  // namespace krv
