/*
 * Takes a call from the caller's terminal to the door within one process: run_line works out the
 * directories, reads the settings, claims a node, writes the drop file there and replaces itself
 * with krvapp. The claim is an open, locked descriptor carried in Node; it has to stay open
 * through the exec, because closing it frees the node for the next launcher. A failure that ends
 * the call goes through one Refusal, which speaks to the caller and to the log separately. Helpers
 * that touch files leave their reason in errno, so it must be read before another call changes it.
 */
#include "line/line.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <variant>
#include <vector>

#include "door/door_log.h"
#include "door/node.h"
#include "fs/io.h"
#include "install/install.h"
#include "screen/cp437.h"
#include "settings/settings.h"

#ifndef KRV_VERSION
#define KRV_VERSION "0"
#endif

namespace krv {
namespace {

// Printed as it stands, so the defaults named in it are plain text to be kept in step with the
// settings by hand.
constexpr std::string_view kUsage =
    "Usage: krvapp-line [--dir DIR] [--data DIR] [--idle MINUTES]\n"
    "       krvapp-line --help | --version\n"
    "\n"
    "Offers the KRv application generator as a standalone telnet or SSH line,\n"
    "without BBS software. sshd (ForceCommand) or telnetd (its login program,\n"
    "-E) starts it on the caller's terminal. It takes the first free node (the\n"
    "door's own lock, node<N>.lock in the data directory), writes a DOOR32.SYS for\n"
    "the connection in line<N>/ there, with the login name as the caller's alias,\n"
    "and becomes the door: the krvapp beside krvapp-line, in door mode.\n"
    "Nothing the caller sends or names reaches a shell: there is none.\n"
    "\n"
    "Options:\n"
    "  --dir DIR        the door directory the door runs in, with its krvapp.conf\n"
    "                   (and programs of its own, else the installed ones are\n"
    "                   taken); default: the home directory of the line's account\n"
    "  --data DIR       the node directories, the inbox and krvapp.log (default:\n"
    "                   the door directory)\n"
    "  --idle MINUTES   end a call after MINUTES without a key (the door's\n"
    "                   --idle; default 5)\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Settings (krvapp.conf in the door directory):\n"
    "  line_minutes     the minutes each call gets (default 60)\n"
    "  line_charset     auto (UTF-8 when LANG, LC_CTYPE or LC_ALL of the\n"
    "                   connection names UTF-8, as ssh passes them; else CP437),\n"
    "                   utf8 or cp437 (default auto)\n"
    "  line_nodes       how many callers at once, nodes 1 up (default 16)\n"
    "\n"
    "The caller's alias is the name of the account the line runs as. The door\n"
    "gets a fixed environment: PATH, HOME, TERM (when it is a plain name) and\n"
    "LANG=C.UTF-8 (the names of the files it makes).\n"
    "\n"
    "Exit status: the door's; 1 when no node is free or the door cannot be\n"
    "started (the caller is told in one line, krvapp.log says why), 2 for a bad\n"
    "command line or krvapp.conf.\n";

// Starts from a fresh result, so options read before the error are dropped.
LineCommandLine fail(std::string why) {
  LineCommandLine c;
  c.action = LineCommandLine::Action::usage_error;
  c.error = std::move(why);
  return c;
}

// run_line changes directory before the exec, so a relative path has to be fixed to the starting
// directory first: "data" given in /srv/krv becomes "/srv/krv/data". When the current directory
// cannot be told, the path stays relative.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return path;
  return std::string(buf) + "/" + path;
}

// A TERM value worth passing on: a plain name ("xterm-256color", "ansi").
bool plain_term(std::string_view t) {
  if (t.empty() || t.size() > 64) return false;
  for (char c : t) {
    // isalnum is undefined for negative values, hence the cast. A '/' is refused, so the value
    // cannot be a path.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '+' || c == '_')) return false;
  }
  return true;
}

// A failed start: one plain line for the caller, the reason in the log (and
// on standard error when there is no log).
class Refusal {
 public:
  void open_log(const std::string& data_dir, int node) {
    log_ = std::make_unique<DoorLog>();
    // A log that fails to open is dropped, which sends later reasons to standard error.
    if (log_->open(data_dir + "/krvapp.log", node)) log_.reset();
  }
  // Gives back `status`, so that a caller can tell, log and return in one statement.
  int refuse(std::string_view caller_line, const std::string& why, int status = 1) const {
    write_all(STDOUT_FILENO, "\r\n" + std::string(caller_line) + "\r\n");
    if (log_) {
      log_->write("krvapp-line cannot start: " + why);
    } else {
      write_all(STDERR_FILENO, "krvapp-line: " + escape_controls(why) + "\n");
    }
    return status;
  }

 private:
  std::unique_ptr<DoorLog> log_;
};

constexpr std::string_view kCannot = "This line cannot take your call now; please call again later.";

// Claims line<N>/ in the data directory for this call: a directory of ours,
// locked (flock) for as long as its descriptor is open, which the door
// inherits and holds to its end. Another launcher skips a claimed node, so
// that none hands the same node out twice before the door takes its lock.
// The descriptor, or -1 (errno EWOULDBLOCK: claimed).
int claim(const std::string& data_dir, int node) {
  const std::string dir = data_dir + "/line" + std::to_string(node);
  // A directory left by an earlier call is used again; the lock, not the directory's existence,
  // marks a node as taken.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  // O_NOFOLLOW refuses a symbolic link in the directory's place. O_CLOEXEC holds until run_line
  // clears it just before the exec.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // A directory of another account is refused with EPERM, which first_free_node reports as trouble
  // and not as a busy node.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  int locked;
  // LOCK_NB makes a claimed node fail at once instead of waiting for that call to end; only a
  // signal's interruption is tried again.
  do locked = ::flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // close may overwrite errno, and the caller tells a busy node from a broken one by it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A claimed node. Nothing closes `claim_fd` when a Node goes away: the lock lasts until the
// process that holds the descriptor ends, be it the launcher or the door it became.
struct Node {
  int number = 0;
  int claim_fd = -1;
};

// The first node from 1 to `nodes` that no launcher has claimed and no door
// holds (the door's own lock, taken and let go at once); nullopt when all are
// in use, with `trouble` naming a node that could not be looked at.
std::optional<Node> first_free_node(const std::string& data_dir, int nodes, std::string& trouble) {
  for (int n = 1; n <= nodes; ++n) {
    const int fd = claim(data_dir, n);
    if (fd < 0) {
      // A busy node is no trouble. Of the real errors the first is kept, and the search goes on,
      // so one broken node does not stop calls on the others.
      if (errno != EWOULDBLOCK && trouble.empty())
        trouble = data_dir + "/line" + std::to_string(n) + ": " + std::strerror(errno);
      continue;
    }
    {
      // The probe is let go at the end of this block so that the door can take the same lock
      // itself. Until then the claim keeps other launchers away. When the probe fails, the claim
      // is closed below and the node is free to be tried again.
      NodeLock probe;
      if (probe.take(places_of(data_dir, data_dir, n).node_dir + ".lock")) return Node{n, fd};
      if (errno != EWOULDBLOCK && trouble.empty())
        trouble = places_of(data_dir, data_dir, n).node_dir + ".lock: " + std::strerror(errno);
    }
    ::close(fd);
  }
  return std::nullopt;
}

// Writes DOOR32.SYS in the claimed directory whole under a hidden name and
// then renames it, never through a link; the path, or nullopt with errno.
std::optional<std::string> write_drop_file(const std::string& data_dir, const Node& node, std::string_view text) {
  // Opened relative to the claimed descriptor, so the file lands in the locked directory even if
  // its path has come to name another. O_TRUNC clears what a failed earlier call left under this
  // name.
  const int fd =
      ::openat(node.claim_fd, ".DOOR32.SYS.new", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  const int error = write_all(fd, text);
  // close runs first in the condition, so the descriptor is closed after a failed write too; the
  // write's error is then preferred to that of close.
  if (::close(fd) != 0 || error) {
    errno = error ? error : errno;
    return std::nullopt;
  }
  // The rename replaces the last call's DOOR32.SYS in one step, so a reader finds either the old
  // file or the whole new one.
  if (::renameat(node.claim_fd, ".DOOR32.SYS.new", node.claim_fd, "DOOR32.SYS") != 0) return std::nullopt;
  return data_dir + "/line" + std::to_string(node.number) + "/DOOR32.SYS";
}

// The door's environment: fixed, nothing of the caller's but a plain TERM.
std::vector<std::string> door_environment(const struct passwd* pw) {
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
  // `pw` may be null and a home directory may be relative; HOME is then left out.
  if (pw && pw->pw_dir && pw->pw_dir[0] == '/') env.push_back(std::string("HOME=") + pw->pw_dir);
  if (const char* t = std::getenv("TERM"); t && plain_term(t)) env.push_back(std::string("TERM=") + t);
  return env;
}

bool wants_utf8(const Settings& s) {
  if (s.line_charset == "utf8") return true;
  if (s.line_charset == "cp437") return false;
  return locale_is_utf8();
}

// Becomes the door; returns only when the exec fails (errno).
void exec_door(const std::string& self_dir, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // The arrays only borrow the strings' characters, so `args` and `env` must stay unchanged until
  // execve; both need a null pointer at the end. args[0] is just the name the door sees, while the
  // file to run is given by its full path.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string krvapp = self_dir + "/krvapp";
  ::execve(krvapp.c_str(), argv.data(), envp.data());
}

}  // namespace

// Reads to the end even after --help or --version, so "--help --bogus" is still a usage error.
// With both given, --help wins in either order.
LineCommandLine parse_line_command_line(std::span<const std::string_view> args) {
  LineCommandLine c;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--help" || a == "-h") {
      c.action = LineCommandLine::Action::help;
      continue;
    }
    if (a == "--version") {
      if (c.action != LineCommandLine::Action::help) c.action = LineCommandLine::Action::version;
      continue;
    }
    std::optional<std::string>* target = nullptr;
    // Without '=' the name is the whole argument. Only the first '=' splits: "--dir=/a=b" gives
    // "/a=b".
    std::string_view name = a.substr(0, a.find('='));
    if (name == "--dir") target = &c.door_dir;
    if (name == "--data") target = &c.data_dir;
    if (name == "--idle") target = &c.idle;
    if (!target) return fail("unknown option " + std::string(a));
    std::string_view value;
    if (name.size() < a.size()) {
      // A next argument that starts with "--" is taken for an option, so "--data --idle 5" fails
      // for want of a value; such a value can still be given after '='.
      value = a.substr(name.size() + 1);
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      value = args[++i];
    } else {
      return fail(std::string(name) + " needs a value");
    }
    if (value.empty()) return fail(std::string(name) + " needs a value");
    if (target->has_value()) return fail(std::string(name) + " is given twice");
    *target = std::string(value);
  }
  return c;
}

std::string line_usage_text() { return std::string(kUsage); }

std::string line_alias(std::string_view login) {
  std::string alias;
  for (char c : login) {
    const auto u = static_cast<unsigned char>(c);
    alias += u >= 0x20 && u < 0x7F ? c : '?';
  }
  const auto first = alias.find_first_not_of(' ');
  if (first == std::string::npos) return "caller";
  alias = alias.substr(first, alias.find_last_not_of(' ') - first + 1);
  return alias.substr(0, 40);
}

std::string line_door32(int node, std::string_view alias, int minutes, std::string_view board) {
  std::string s;
  for (const std::string& l : {std::string("0"), std::string("0"), std::string("38400"), std::string(board),
                               std::string("0"), std::string(alias), std::string(alias), std::string("0"),
                               std::to_string(minutes), std::string("1"), std::to_string(node)}) {
    s += l + "\r\n";
  }
  return s;
}

int run_line(const LineCommandLine& c) {
  const std::string self_dir = own_directory();
  // `pw` points to storage that another getpwuid call may overwrite, and it is used down to
  // door_environment.
  const struct passwd* pw = ::getpwuid(::getuid());
  // Not the working directory: telnetd starts its login program in "/".
  const std::string home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : "";
  Refusal refusal;
  // No log is open yet, so this reason goes to standard error.
  if (!c.door_dir && home.empty()) return refusal.refuse(kCannot, "the account has no home directory; give --dir", 2);
  const std::string door_dir = c.door_dir ? absolute(*c.door_dir) : home;
  const std::string data_dir = c.data_dir ? absolute(*c.data_dir) : door_dir;
  // Makes only the last directory of the path. If that fails the call goes on without a log, and
  // the node search meets the error. The log gets node 0 because none is chosen yet.
  if (::mkdir(data_dir.c_str(), 0755) == 0 || errno == EEXIST) refusal.open_log(data_dir, 0);

  const auto loaded = load_settings(door_dir + "/" + std::string(kSettingsFile));
  if (const auto* error = std::get_if<std::string>(&loaded)) return refusal.refuse(kCannot, *error, 2);
  const Settings& settings = std::get<Settings>(loaded);
  // Checked before a node is claimed, so a call without a terminal takes none from other callers.
  if (!::isatty(STDIN_FILENO)) {
    return refusal.refuse("This line needs a terminal: call with telnet, or with ssh -t.",
                          "the caller's standard input is no terminal");
  }

  std::string trouble;
  const auto node = first_free_node(data_dir, settings.line_nodes, trouble);
  if (!node) {
    // With nodes 1 and 2 busy and node 3 unreadable, the caller hears the general line and the log
    // names node 3; "busy" is said only when every node was truly in use.
    if (!trouble.empty()) return refusal.refuse(kCannot, trouble);
    return refusal.refuse("All lines are busy; please call again in a moment.",
                          "all " + std::to_string(settings.line_nodes) + " nodes are in use");
  }
  const std::string alias = line_alias(pw ? pw->pw_name : "");
  const auto drop =
      write_drop_file(data_dir, *node, line_door32(node->number, alias, settings.line_minutes, settings.board_name));
  if (!drop)
    return refusal.refuse(kCannot,
                          data_dir + "/line" + std::to_string(node->number) + "/DOOR32.SYS: " + std::strerror(errno));

  std::vector<std::string> args = {"krvapp", "--door", *drop, "--data", data_dir};
  if (c.idle) args.insert(args.end(), {"--idle", *c.idle});
  // Always told outright: the door gets LANG=C.UTF-8, so it could not find the caller's own
  // charset from its environment.
  args.push_back(wants_utf8(settings) ? "--utf8" : "--cp437");
  // The claim goes with the door: the descriptor stays open across the exec.
  ::fcntl(node->claim_fd, F_SETFD, 0);
  if (::chdir(door_dir.c_str()) != 0) return refusal.refuse(kCannot, door_dir + ": " + std::strerror(errno));
  exec_door(self_dir, args, door_environment(pw));
  // Reached only when execve failed, with errno still its own.
  return refusal.refuse(kCannot, self_dir + "/krvapp: " + std::strerror(errno));
}

}  // namespace krv
