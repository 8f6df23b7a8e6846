#include "door/door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "door/delivery.h"
#include "door/door_log.h"
#include "door/drop_file.h"
#include "door/limits.h"
#include "door/inbox.h"
#include "door/node.h"
#include "flow/quit.h"
#include "flow/programs.h"
#include "forms/form.h"
#include "fs/io.h"
#include "run/run.h"
#include "install/install.h"
#include "run/stop.h"
#include "session/session.h"
#include "settings/settings.h"
#include "terminal/console.h"
#include "terminal/ending.h"

namespace krv {
namespace {

// The exit statuses besides 0 (every end that is the caller's).
constexpr int kCannotStart = 1;
constexpr int kBadInput = 2;
// The closing lines stay so long at most, since a board repaints the moment
// its door ends.
constexpr std::int64_t kClosingLinesHoldMs = 30000;
// Readable by the door's owner alone: the node's directory, the applications;
// by the owner's group too when the settings say so.
constexpr mode_t kNodeDirMode = 0700, kGroupNodeDirMode = 0750;
constexpr mode_t kApplicationMode = 0600, kGroupApplicationMode = 0640;

void say(std::string_view line) { write_all(STDERR_FILENO, "krvapp: " + std::string(line) + "\n"); }

// One line on the caller's terminal, the console handed back or not yet open.
void tell_caller(std::string_view line) { write_all(STDOUT_FILENO, "\r\n" + std::string(line) + "\r\n"); }

// What a caller of a door that cannot start is told: nothing of the sysop's
// paths or settings, which are for the board's log and krvapp.log.
constexpr std::string_view kCannotStartLine =
    "The KRv application generator cannot start just now; the sysop has been told why. Please call again later.";

// A door that cannot start: the caller's one line, the detail on standard
// error (the board's log) and in krvapp.log; the exit status.
int refuse(const DoorLog& log, const std::string& why, int status, std::string_view caller_line = kCannotStartLine) {
  tell_caller(caller_line);
  say(why);
  log.write("cannot start: " + why);
  return status;
}

// The caller's terminal: the board's pty on standard input, whatever size it
// reports, in the encoding the board's callers use.
ConsoleOptions caller_console(const DoorOptions& o, std::optional<int> escape_wait_ms) {
  ConsoleOptions c;
  c.lone_esc_ms = escape_wait_ms;
  c.terminal.fd = STDIN_FILENO;
  c.terminal.assume_full_size = true;
  c.bbs_encoding = o.utf8 ? Encoding::utf8 : Encoding::cp437;
  return c;
}

// The forms' files go to the inbox as their forms end.
class FormsToInbox : public FormObserver {
 public:
  FormsToInbox(const DoorLog& log, std::function<void(std::string_view)> finished)
      : log_(log), finished_(std::move(finished)) {}

  void form_opened(std::string_view name) override { log_.write("form " + std::string(name) + " opened"); }
  void form_finished(std::string_view name) override { finished_(name); }

 private:
  const DoorLog& log_;
  std::function<void(std::string_view)> finished_;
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

std::string end_reason(DoorLimits::Limit limit, const ProgramEnd& how) {
  if (limit == DoorLimits::Limit::idle) return "idle limit";
  if (limit == DoorLimits::Limit::time) return "time left used up";
  if (the_run().hung_up()) return "hang-up";
  switch (how.kind()) {
    case ProgramEnd::Kind::end:
      return "quit";
    case ProgramEnd::Kind::brk:
      return the_run().terminating() ? "terminated" : "break";
    case ProgramEnd::Kind::stop:
      return "stopped: " + stop_report(how.message(), how.where());
  }
  return "";
}

// `text` cut or padded with blanks to `width` columns, so that it covers what
// the picture wrote there.
std::string fitted(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The names joined for a line: "AR-ART.APP, AR-COD.APP".
std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

// The end as a door caller meets it: what they filled in is with the sysop
// already (the inbox's names), what they still have to send and where (the
// settings), and that a key goes back to the board. The local end speaks of
// a file in this directory to zip up and upload, which a door caller has not.
class DoorEnd : public EndWords {
 public:
  DoorEnd(const Settings& settings, std::function<std::vector<std::string>()> received)
      : settings_(settings), received_(std::move(received)) {}

  // Over the end screen's "your app waits in this directory" and its "how to
  // send it in" steps.
  std::vector<Line> over_end_screen() const override {
    const std::vector<std::string> names = received_();
    return {
        {6, 45, fitted(names.empty() ? "no app was sent this time." : "the sysop has your app now:", 33)},
        {7, 45, fitted(joined(names), 33)},
        {9, 45, fitted("the KRV council reads every one.", 33)},
        {13, 7, fitted("1 nothing to zip: what you filled in went straight to the sysop", 70)},
        {14, 7, fitted("2 send at least 3 pieces of your latest work to the " + settings_.board_name, 70)},
        {15, 7, fitted("3 at " + settings_.board_number + ", login " + settings_.login, 70)},
    };
  }

  std::vector<std::string> closing_lines() const override {
    const std::vector<std::string> names = received_();
    const std::string sent = names.empty()       ? std::string("NO APP WAS SENT THiS TiME.")
                             : names.size() == 1 ? "THE SYSOP HAS YOUR APP: " + names[0]
                                                 : "THE SYSOP HAS YOUR APPS: " + joined(names);
    return {
        "KRv APP GENERATOR CODED BY: ZERLIN",
        "ANSi'S DONE BY PALOVEX",
        "LAYOUT BY DRUSKA",
        "",
        sent.substr(0, kCols),
        ("SEND AT LEAST 3 PiECES OF YOUR LATEST WORK TO THE " + settings_.board_name).substr(0, kCols),
        ("AT " + settings_.board_number + "   " + login_line(settings_)).substr(0, kCols),
        "",
        kBackToTheBoard,
    };
  }

  static constexpr const char* kBackToTheBoard = "PRESS A KEY TO GO BACK TO THE BOARD.";

 private:
  const Settings& settings_;
  std::function<std::vector<std::string>()> received_;
};

// The closing lines stay until a key or their hold is over.
void hold_closing_lines(Console& console) {
  console.discard_typeahead();
  const std::int64_t until = monotonic_ms() + kClosingLinesHoldMs;
  while (!the_run().end_requested() && !the_run().terminating()) {
    if (!console.read_key().empty()) return;
    if (monotonic_ms() >= until) return;
    console.wait_for_input(until);
  }
}

// One caller's session on the node: the node laid out afresh before the run,
// everything the caller leaves in the inbox after it.
class DoorSession : public Session {
 public:
  DoorSession(const DoorOptions& o, const DropFile& drop, const Places& places, const DoorLog& log,
              const Settings& settings)
      : options_(o),
        settings_(settings),
        drop_(drop),
        places_(places),
        log_(log),
        forms_(log,
               [this](std::string_view name) {
                 if (delivery_) delivery_->finished(node_.fd(), name);
               }),
        end_(settings, [this] { return delivery_ ? delivery_->received() : std::vector<std::string>(); }) {}

  std::unique_ptr<Console> open_console() override {
    std::unique_ptr<Console> console;
    try {
      console = std::make_unique<Console>(caller_console(options_, settings_.escape_wait_ms));
    } catch (const TerminalError& e) {
      // Its own line goes to standard error as the session ends.
      tell_caller(kCannotStartLine);
      log_.write("cannot start: " + std::string(e.what()).substr(std::string_view("krvapp: ").size()));
      throw;
    }
    limits_ = std::make_unique<DoorLimits>(*console, options_.idle_minutes, drop_.seconds_left);
    return console;
  }

  bool prepare(Console& console) override {
    std::string why;
    if (!take_node_dir(why)) {
      console.hand_back();
      refuse(log_, why, kCannotStart,
             "Node " + std::to_string(drop_.node) + " cannot be used at the moment; the sysop has been told why.");
      return false;
    }
    log_.write("start: caller " + in_quotes(drop_.caller) + ", " + format_name(drop_.format) + ", " +
               std::to_string(drop_.seconds_left / 60) + " min left");
    return true;
  }

  FormObserver* form_observer() override { return &forms_; }
  const EndWords* end_words() const override { return &end_; }

  void ended(Console& console, const ProgramEnd& how) override {
    const std::string reason = end_reason(limits_->reached(), how);
    limits_->run_ended(how.kind() == ProgramEnd::Kind::brk && !the_run().terminating() ? DoorLimits::EndedBy::break_key
                                                                                       : DoorLimits::EndedBy::other);
    // Whatever the caller leaves is in the inbox before anything more is shown.
    console.app_file().close_at_end();
    [[maybe_unused]] int back = ::chdir(places_.door_dir.c_str());
    node_.clear_away(log_, *delivery_);
    if (limits_->reached() != DoorLimits::Limit::none) {
      limits_->say_goodbye();
    } else if (how.kind() == ProgramEnd::Kind::end && !the_run().hung_up()) {
      hold_closing_lines(console);
    } else if (how.kind() != ProgramEnd::Kind::end) {
      finish_run(console, how);
    }
    console.hand_back();
    log_.write("end: " + reason);
  }

  ~DoorSession() override = default;

 private:
  // The node's directory checked, emptied of what an earlier session left,
  // laid out with the programs and made the current one.
  bool take_node_dir(std::string& why) {
    const bool group = settings_.group_reads_applications;
    if (!node_.open(places_, group ? kGroupNodeDirMode : kNodeDirMode, why)) return false;
    inbox_.emplace(node_.data_fd(), "inbox", delivery_tag(), group ? kGroupApplicationMode : kApplicationMode);
    delivery_.emplace(*inbox_, log_, Delivery::Names{places_.inbox, places_.node_dir, caller_words()});
    std::vector<std::string> replaced;
    const std::string pictures = pictures_in(places_.door_dir);
    if (!node_.sweep(log_, *delivery_, why) || !node_.lay_out(places_.programs_dir, pictures, replaced, why))
      return false;
    log_layout(replaced, pictures);
    if (::fchdir(node_.fd()) == 0) return true;
    why = places_.node_dir + ": " + std::strerror(errno);
    return false;
  }

  // Where the programs came from, when it is not the door directory, and
  // which pictures of one's own took a program's place.
  void log_layout(const std::vector<std::string>& replaced, const std::string& pictures) const {
    if (places_.programs_dir != places_.door_dir)
      log_.write("programs from " + places_.programs_dir + " (the door directory holds none)");
    if (replaced.empty()) return;
    std::string line = "pictures from " + pictures + ":";
    for (const std::string& r : replaced) line += " " + r;
    log_.write(line);
  }

  // The caller as the log names them with their applications: the alias
  // (or the drop file's name) and the board's user number where it has one.
  std::string caller_words() const {
    std::string words = "caller " + in_quotes(drop_.caller);
    if (drop_.user_number) words += ", user " + std::to_string(*drop_.user_number);
    return words;
  }

  // This node of this data directory, told apart from every other deliverer
  // into the same inbox (another door's nodes may share it).
  std::string delivery_tag() const {
    struct stat st {};
    ::fstat(node_.data_fd(), &st);
    return std::to_string(st.st_dev) + "." + std::to_string(st.st_ino) + "." + places_.node_name;
  }

  const DoorOptions& options_;
  const Settings& settings_;
  const DropFile& drop_;
  const Places& places_;
  const DoorLog& log_;
  NodeDir node_;
  std::optional<Inbox> inbox_;
  std::optional<Delivery> delivery_;
  FormsToInbox forms_;
  DoorEnd end_;
  std::unique_ptr<DoorLimits> limits_;
};

// The node taken for this session: the data directory and inbox made, the log
// opened, the node's lock held. False when the door cannot start (said).
bool take_node(const Places& p, int node, DoorLog& log, NodeLock& lock) {
  std::string why;
  if (!make_dir(p.data_dir, why) || !make_dir(p.inbox, why)) {
    refuse(log, why, kCannotStart);
    return false;
  }
  // The log is the sysop's record, not the caller's session: without it the
  // door runs all the same.
  if (const auto no_log = log.open(p.log, node)) say(*no_log + "; the door runs without its log");
  if (lock.take(p.node_dir + ".lock")) return true;
  if (errno == EWOULDBLOCK) {
    refuse(log, "node " + std::to_string(node) + " is in use by another session", kCannotStart,
           "Node " + std::to_string(node) + " is in use by another session; please call again in a moment.");
  } else {
    refuse(log, p.node_dir + ".lock: " + std::strerror(errno), kCannotStart);
  }
  return false;
}

// Why the door directory cannot serve: no programs in it or installed, or it
// is the installed programs' own directory with no --data; "" when it can.
std::string door_dir_trouble(const std::string& door_dir, const std::string& programs, const DoorOptions& o) {
  if (programs.empty()) {
    return "the door directory " + door_dir +
           " holds none of the generator's programs (KRVAPP.DAT, PREP.EXE, ...), and none are installed beside krvapp";
  }
  if (o.data_dir.empty() && is_installed_programs_dir(door_dir)) {
    return "the door directory " + door_dir +
           " is where krvapp's programs are installed; give --data a directory of the board's for the nodes, the "
           "inbox and the log";
  }
  return "";
}

}  // namespace

int run_door(const DoorOptions& o) {
  const std::string door_dir = std::filesystem::current_path().string();
  // Until the node is taken the log is written only where it is already
  // there: a door refused for bad input makes nothing.
  DoorLog log;
  log.open(places_of(door_dir, o.data_dir, 0).log, kUnknownNode, LogFile::existing_only);
  const DropFileResult parsed = read_drop_file(o.drop_file);
  if (const auto* error = std::get_if<std::string>(&parsed)) return refuse(log, *error, kBadInput);
  const DropFile& drop = std::get<DropFile>(parsed);
  log.set_node(drop.node);

  // The door directory's settings, the same for every node; a bad line stops
  // the door before anything is created.
  const auto loaded = load_settings(door_dir + "/" + std::string(kSettingsFile));
  if (const auto* error = std::get_if<std::string>(&loaded)) return refuse(log, *error, kBadInput);
  // The door directory's own programs, else those installed beside krvapp.
  const std::string programs = programs_source(door_dir);
  if (const std::string trouble = door_dir_trouble(door_dir, programs, o); !trouble.empty())
    return refuse(log, trouble, kCannotStart);
  Places p = places_of(door_dir, o.data_dir, drop.node);
  p.programs_dir = programs;

  NodeLock lock;
  if (!take_node(p, drop.node, log, lock)) return kCannotStart;
  if (!drop.ansi) {
    tell_caller("The KRv application generator needs an ANSI terminal; please call again with ANSI.");
    log.write("refused: caller " + in_quotes(drop.caller) + " has an ASCII terminal, " + format_name(drop.format) +
              " says (the door needs ANSI)");
    return 0;
  }
  const Settings& settings = std::get<Settings>(loaded);
  DoorSession session(o, drop, p, log, settings);
  return run_session(session, settings);
}

}  // namespace krv
