/*
 * Runs a program on a pseudo-terminal, plays the terminal for it through an emulator, and gives
 * tests scratch directories and a view of live processes through /proc. Nothing works in the
 * background: a session moves only while a test calls into it, so the waiting calls pump, which
 * drains the pty into feed and reaps the child. Tests then judge Screen snapshots or the raw byte
 * count. The end of output (eof_) and the end of the child (status_) are tracked apart, since
 * either can come first.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace krv::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The terminals that pass a caller's CP437 terminal through; kept here rather
// than taken from the program so the harness judges the program's choice.
constexpr std::array<std::string_view, 5> kCp437Terms = {"syncterm", "ansi-bbs", "pc3", "ansi", "pcansi"};

// A listed name matches alone or with a '-' suffix: "pc3-x" counts as "pc3", while "pc32" does
// not.
bool names_cp437_terminal(std::string_view term) {
  for (std::string_view t : kCp437Terms) {
    if (term == t || (term.size() > t.size() && term.substr(0, t.size()) == t && term[t.size()] == '-')) {
      return true;
    }
  }
  return false;
}

// Compares the part between the first '.' and '@' without dashes or case, so "de_DE.UTF-8@euro"
// comes down to "utf8". A locale with no dot, such as "C", is not UTF-8.
bool names_utf8_codeset(std::string_view locale) {
  auto dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeset;
  for (char c : locale.substr(dot + 1)) {
    if (c == '@') break;
    if (c != '-') codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return codeset == "utf8";
}

using Env = std::map<std::string, std::optional<std::string>>;

// Built from nothing rather than copied, so the test runner's own locale and terminal do not leak
// into the program. An entry without a value means unset: the constructor leaves it out of the
// child's environment.
Env session_env(const Env& overrides) {
  Env e;
  auto inherit = [&](const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    if (v) {
      e[name] = v;
    } else if (fallback) {
      e[name] = fallback;
    }
  };
  inherit("PATH", "/usr/local/bin:/usr/bin:/bin");
  inherit("HOME", "/tmp");
  // A sanitizer build of the program reports the way the test run asked.
  inherit("ASAN_OPTIONS", nullptr);
  inherit("UBSAN_OPTIONS", nullptr);
  inherit("LSAN_OPTIONS", nullptr);
  e["TERM"] = "xterm-256color";
  e["LANG"] = "C.UTF-8";
  // Last, so a test can replace or unset the values above, TERM and LANG included.
  for (const auto& [k, v] : overrides) e[k] = v;
  return e;
}

// TERM is asked first; after it the first non-empty locale variable decides alone. LC_ALL=C beside
// LANG=C.UTF-8 therefore means CP437. Unset and empty variables are treated alike.
bool wire_is_cp437(const Env& e) {
  auto get = [&](const char* name) -> const std::string* {
    auto it = e.find(name);
    return it != e.end() && it->second && !it->second->empty() ? &*it->second : nullptr;
  };
  if (const std::string* term = get("TERM"); term && names_cp437_terminal(*term)) return true;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const std::string* v = get(name)) return !names_utf8_codeset(*v);
  }
  return true;  // the C locale
}

// Held at zero because poll takes a negative timeout as no limit at all.
std::chrono::milliseconds until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// Reads errno, so it has to be called before anything else can overwrite it.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

// ---------------------------------------------------------------- Screen

Screen::Screen(int rows, int cols, std::vector<ScreenCell> cells, CursorState cursor)
    : rows_(rows), cols_(cols), cells_(std::move(cells)), cursor_(cursor) {}

// Rows and columns count from 1, as in cursor sequences: with 80 columns, row 2 column 3 is index
// 82.
ScreenCell Screen::cell(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) {
    throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(col));
  }
  return cells_[(row - 1) * cols_ + (col - 1)];
}

// One CP437 byte per cell, so column c is at index c - 1 and trailing blanks stay.
std::string Screen::row_text(int row) const {
  std::string s;
  for (int c = 1; c <= cols_; ++c) s += static_cast<char>(cell(row, c).ch);
  return s;
}

// Searches row by row; text that wraps onto the next row is not found.
bool Screen::contains(std::string_view cp437_text) const {
  for (int r = 1; r <= rows_; ++r) {
    if (row_text(r).find(cp437_text) != std::string::npos) return true;
  }
  return false;
}

std::string Screen::dump() const {
  std::ostringstream out;
  out << "    +" << std::string(cols_, '-') << "+\n";
  for (int r = 1; r <= rows_; ++r) {
    std::string line;
    // Uses the glyph and not the CP437 byte, so the dump is readable in a UTF-8 log.
    for (int c = 1; c <= cols_; ++c) oracle::append_utf8(line, cell(r, c).glyph);
    char num[16];
    std::snprintf(num, sizeof num, "%3d ", r);
    out << num << '|' << line << "|\n";
  }
  out << "    +" << std::string(cols_, '-') << "+\n"
      << "cursor at row " << cursor_.row << " column " << cursor_.col << ", "
      << (cursor_.visible ? "visible" : "hidden") << ", shape " << cursor_.shape << '\n';
  return out.str();
}

// ---------------------------------------------------------------- PtySession

namespace {

// In the forked child: the pty as its controlling terminal and its standard
// files, default signals, then the program; what failed goes to `err_fd`.
[[noreturn]] void run_child(int slave, const std::vector<char*>& argv, const std::vector<char*>& envp,
                            const SessionOptions& o, int err_fd) {
  // Only a session leader can take a controlling terminal, so this precedes TIOCSCTTY. It also
  // makes the child's pid its process group and session id, which the destructor's group kill
  // relies on.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  // The test runner's signal setup is not the program's.
  sigset_t none;
  sigemptyset(&none);
  // A blocked signal mask survives execve, so it has to be emptied here.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // execve resets handlers but keeps ignored signals ignored; a SIGPIPE ignored by the runner
  // would otherwise stay so in the program.
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaction(s, &dfl, nullptr);
  }
  int err = 0;
  // Opened before chdir, so a relative path is taken from the test runner's directory. Only
  // standard output is diverted; input and errors stay on the pty.
  if (!o.stdout_path.empty()) {
    const int out = open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0) err = errno;
    if (out > 1) close(out);
  }
  if (err == 0 && !o.dir.empty() && chdir(o.dir.c_str()) != 0) err = errno;
  if (err == 0) {
    // Searches no PATH, and resolves a relative program name after the chdir above. It returns
    // only on failure.
    execve(argv[0], argv.data(), envp.data());
    err = errno;
  }
  (void)!::write(err_fd, &err, sizeof err);
  // Not exit: that would run the exit handlers and flush the stdio buffers copied from the test
  // runner.
  _exit(127);
}

}  // namespace

// Returns once the program has been executed, and throws if it could not be. An explicit cp437
// option overrides what the environment suggests.
PtySession::PtySession(SessionOptions o) {
  Env env = session_env(o.env);
  bool cp437 = o.cp437.value_or(wire_is_cp437(env));
  emu_ = std::make_unique<oracle::Terminal>(o.rows, o.cols, cp437 ? oracle::Wire::cp437 : oracle::Wire::utf8);

  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> arg_strings{o.program};
  arg_strings.insert(arg_strings.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  // The pointers are taken only once arg_strings is complete, since growing the vector could move
  // the strings. The same goes for env_strings below.
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) {
    if (v) env_strings.push_back(k + "=" + *v);
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(o.rows);
  ws.ws_col = static_cast<unsigned short>(o.cols);
  int slave = -1;
  // The size is set at creation, so the program sees it from its first query.
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) fail("openpty");
  // Keeps the program from inheriting the master; with a copy of it open there, closing ours would
  // not hang up the terminal.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Lets drain stop when there is nothing more to read, and lets send turn to reading when the
  // input queue is full.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  int errpipe[2];
  if (pipe2(errpipe, O_CLOEXEC) != 0) fail("pipe2");

  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) run_child(slave, argv, envp, o, errpipe[1]);
  // Our copy of the slave must go, or the master would never report the end of output.
  close(slave);
  close(errpipe[1]);
  int err = 0;
  ssize_t got;
  // A successful execve closes the child's end through O_CLOEXEC and the read gives 0 bytes; a
  // full int is the errno of a failed start. Our own write end had to be closed first, or this
  // would block for good.
  do {
    got = read(errpipe[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  close(errpipe[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    waitpid(pid_, nullptr, 0);
    status_ = 127;
    // Restores the child's error for fail, as the calls since may have changed errno.
    errno = err;
    fail("cannot start " + o.program + " in '" + o.dir + "'");
  }
  // Tells us the moment the child ends; without it (old kernels) the wait
  // loops look at the child every few milliseconds.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PtySession::~PtySession() {
  // An unset status means the child has not been reaped, so its pid cannot yet belong to another
  // process. The group kill also takes helpers the program left in its group.
  if (!status_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    reap(Reaping::blocking);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
}

// Keeps the raw bytes, which wait_for_output counts, and passes the same bytes to the emulator.
void PtySession::feed(const char* bytes, std::size_t n) {
  output_.append(bytes, n);
  emu_->write(std::string_view(bytes, n));
  // Answers to the program's queries (cursor position reports) go back at once.
  const std::string reply = emu_->take_reply();
  std::size_t done = 0;
  while (done < reply.size()) {
    ssize_t w = ::write(master_, reply.data() + done, reply.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
      // The terminal is gone; the rest of the answer is dropped without failing the test.
      break;
    } else if (w < 0 && errno == EAGAIN) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 1000);
    }
  }
}

// Takes whatever is ready without waiting. After stop_reading it does nothing.
void PtySession::drain() {
  if (eof_ || holding_) return;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      eof_ = true;  // EIO: every slave descriptor is closed
      return;
    }
  }
}

// Records the status once; later calls return at once, as the pid may have been reused by then.
void PtySession::reap(Reaping how) {
  if (status_) return;
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, how == Reaping::blocking ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  if (WIFEXITED(st)) status_ = WEXITSTATUS(st);
  // The shell's convention: an end by SIGKILL (9) gives 137.
  if (WIFSIGNALED(st)) status_ = 128 + WTERMSIG(st);
}

// One turn of the session: waits for output or the child's end, at most for the timeout, then
// takes in both. False means that output has ended and the child is reaped, so nothing more can
// come.
bool PtySession::pump(std::chrono::milliseconds timeout) {
  pollfd fds[2];
  nfds_t n = 0;
  // While output is held back the master is left out, or its unread bytes would end each poll at
  // once.
  if (!eof_ && !holding_) fds[n++] = {master_, POLLIN, 0};
  bool watch_child = !status_;
  if (watch_child && pidfd_ >= 0) fds[n++] = {pidfd_, POLLIN, 0};
  if (n == 0 && !watch_child) return false;
  long ms = timeout.count();
  // Without a pidfd nothing wakes poll when the child ends, so it sleeps 5 ms at most.
  if (watch_child && pidfd_ < 0) ms = std::min(ms, 5L);
  int r = poll(fds, n, static_cast<int>(ms));
  if (r < 0 && errno != EINTR) fail("poll");
  drain();
  reap(Reaping::if_ended);
  // Picks up what the child wrote between the first drain and its end.
  if (status_) drain();
  return !(eof_ && status_);
}

// Returns when the bytes are in the pty's queue, not when the program has read them.
void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(master_, bytes.data(), bytes.size());
    if (w > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(w));
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) fail("write to the pty");
    // The input queue is full: keep taking the program's output meanwhile.
    pollfd fds[2] = {{master_, POLLOUT, 0}, {master_, POLLIN, 0}};
    // A program blocked on its own full output would never read its input, so both directions are
    // watched unless output has ended or is held back.
    if (poll(fds, eof_ || holding_ ? 1 : 2, 1000) < 0 && errno != EINTR) fail("poll");
    drain();
  }
}

bool PtySession::wait_for(const std::function<bool(const Screen&)>& pred, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so even a zero timeout judges the current screen once. After the
    // end of output the screen cannot change, and waiting stops early.
    if (pred(screen())) return true;
    if (eof_ || Clock::now() >= deadline) return false;
    pump(until(deadline));
  }
}

bool PtySession::wait_for_text(std::string_view cp437_text, std::chrono::milliseconds timeout) {
  return wait_for([&](const Screen& s) { return s.contains(cp437_text); }, timeout);
}

// `seen` is an output size noted before the keys were sent; one byte beyond it is enough, even if
// the picture stays the same.
bool PtySession::wait_for_output(std::size_t seen, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (output_.size() > seen) return true;
    if (eof_ || Clock::now() >= deadline) return false;
    pump(until(deadline));
  }
}

// A copy, so an earlier snapshot can be compared with a later one.
Screen PtySession::screen() const {
  const int rows = emu_->rows(), cols = emu_->cols();
  std::vector<ScreenCell> cells;
  cells.reserve(static_cast<std::size_t>(rows * cols));
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) cells.push_back(emu_->cell(r, c));
  }
  return Screen(rows, cols, std::move(cells), emu_->cursor());
}

// Goes on taking output while it waits, so the program does not block on a full pty. Gives nothing
// if the child is still running at the deadline, and does not kill it.
std::optional<int> PtySession::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!status_) {
    if (Clock::now() >= deadline) {
      reap(Reaping::if_ended);
      break;
    }
    pump(until(deadline));
  }
  drain();
  return status_;
}

// Takes the last output first, since it is lost with the master. Marking the end of output keeps
// later pumps off the closed descriptor; they still watch the child.
void PtySession::hang_up() {
  drain();
  if (master_ >= 0) close(master_);
  master_ = -1;
  eof_ = true;
}

// Reaches the child alone, not its group, and does nothing once it has been reaped.
void PtySession::signal(int sig) {
  if (!status_) kill(pid_, sig);
}

// Output now piles up in the pty until the program's writes block. Nothing here turns reading on
// again.
void PtySession::stop_reading() { holding_ = true; }

void PtySession::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The kernel sends SIGWINCH on a change of size. No output is read before the emulator is
  // resized too, so the program's redraw meets the new size.
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
  emu_->resize(rows, cols);
}

struct termios PtySession::modes() const {
  struct termios t {};
  // On Linux the master answers with the modes of the slave side, the ones the program sets.
  if (tcgetattr(master_, &t) != 0) fail("tcgetattr");
  return t;
}

// ---------------------------------------------------------------- AppDir

AppDir::AppDir(Contents contents) {
  // Follows TMPDIR, which a test can set to choose where the directory is made. mkdtemp writes the
  // final name over the X's.
  std::string tmpl = (fs::temp_directory_path() / "krv-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) fail("mkdtemp");
  path_ = tmpl;
  if (contents == empty) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kAppDirSource, ec)) {
    fs::copy_file(entry.path(), fs::path(path_) / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
  // Set when the source directory could not be opened, in which case the loop copied nothing.
  if (ec) {
    // The destructor does not run for a constructor that throws.
    fs::remove_all(path_);
    throw std::runtime_error(std::string("no application directory at ") + kAppDirSource +
                             " (build the appdir target): " + ec.message());
  }
}

AppDir::~AppDir() {
  std::error_code ec;
  // A read-only file must not stop the clean-up.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ec)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // Errors go into ec because a destructor must not throw.
  fs::remove_all(path_, ec);
}

std::string AppDir::file(const std::string& name) const { return (fs::path(path_) / name).string(); }

std::string AppDir::read(const std::string& name) const {
  // Binary, so CR LF and CP437 bytes are compared exactly as written.
  std::ifstream in(file(name), std::ios::binary);
  if (!in) throw std::runtime_error("no file " + name + " in " + path_);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void AppDir::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name + " in " + path_);
}

void AppDir::install(const std::string& name, std::string_view script) const {
  write(name, script);
  // Replaces the mode with 0750, which makes the script executable.
  fs::permissions(file(name), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

bool AppDir::exists(const std::string& name) const {
  std::error_code ec;
  // Does not follow links, so a dangling symlink counts as existing.
  return fs::symlink_status(file(name), ec).type() != fs::file_type::not_found && !ec;
}

void AppDir::remove(const std::string& name) const { fs::remove(file(name)); }

std::vector<std::string> AppDir::files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified. Sorting is by byte, so capitals come before small letters.
  std::sort(names.begin(), names.end());
  return names;
}

SessionOptions krvapp_options(const std::string& dir) {
  SessionOptions o;
  o.program = kKrvappPath;
  o.dir = dir;
  return o;
}

// ---------------------------------------------------------------- processes

struct termios fresh_pty_modes() {
  int master = -1, slave = -1;
  // No program has touched this pty, so its modes are the system's defaults.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("openpty");
  struct termios t {};
  const int got = tcgetattr(slave, &t);
  close(slave);
  close(master);
  if (got != 0) fail("tcgetattr");
  return t;
}

namespace {
// A file of /proc/<pid>; empty when the process is gone (even halfway through
// the read, which a stream would report by throwing).
std::string read_proc_file(pid_t pid, const char* name) {
  std::string bytes;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  // A failed read throws away the part already taken, so callers do not parse half a file.
  if (n < 0) bytes.clear();
  return bytes;
}
}  // namespace

std::optional<ProcStat> proc_stat(pid_t pid) {
  const std::string stat = read_proc_file(pid, "stat");
  // The name may hold blanks and parentheses: the fields are counted after its last ')'.
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat p;
  // Keeps the parentheses: "12 (a b) S 1" gives "(a b)".
  p.name = stat.substr(open, close + 1 - open);
  std::istringstream fields(stat.substr(close + 1));
  std::string skipped;
  unsigned long long utime = 0, stime = 0;
  fields >> p.state >> p.ppid >> p.pgrp >> p.session;
  // State is field 3, so the reads above end at field 6; passing over 7 to 13 leaves utime (14)
  // and stime (15) next.
  for (int field = 7; field <= 13; ++field) fields >> skipped;  // tty to majflt
  fields >> utime >> stime;
  if (!fields) return std::nullopt;
  // Clock ticks to milliseconds: at 100 ticks a second, 25 ticks are 250 ms.
  p.cpu_ms = 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return p;
}

namespace {
// Every live process for which `keep` holds.
std::vector<pid_t> live_processes(const std::function<bool(pid_t, const ProcStat&)>& keep) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    // Only all-digit names are processes; the check also keeps stol from throwing on the others.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const auto stat = proc_stat(pid);
    // A process may end between the listing and this look, which leaves stat empty. Zombies do not
    // count as live.
    if (stat && stat->state != 'Z' && stat->state != 'X' && keep(pid, *stat)) found.push_back(pid);
  }
  return found;
}
}  // namespace

// For a PtySession the id is the child's pid, as run_child starts a new session. Descendants that
// began a session of their own are not found.
std::vector<pid_t> session_processes(pid_t sid) {
  return live_processes([sid](pid_t, const ProcStat& p) { return p.session == sid; });
}

// `entry` is a whole "NAME=value" and must match exactly. The environment is inherited, so this
// also finds descendants that left the session.
std::vector<pid_t> processes_with_env(const std::string& entry) {
  return live_processes([&entry](pid_t pid, const ProcStat&) {
    const std::string env = read_proc_file(pid, "environ");
    for (std::size_t at = 0; at < env.size();) {
      // Entries end in a zero byte; the limit covers a last one without it.
      const std::size_t end = std::min(env.find('\0', at), env.size());
      if (env.compare(at, end - at, entry) == 0) return true;
      at = end + 1;
    }
    return false;
  });
}

}  // namespace krv::e2e
