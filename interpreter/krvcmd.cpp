#include "krvcmd.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "fs/io.h"
#include "fs/names.h"

namespace krv::cmd {
namespace {

constexpr std::string_view kNoMemory = "Insufficient memory";
// A batch file that names a batch file hands over to it; a chain this long is
// almost surely a file that names itself.
constexpr int kMaxBatchDepth = 32;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void say(int fd, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  write_all(fd, line);
}

// Standard input and output for the length of one command, put back after it.
class Redirected {
 public:
  Redirected() = default;
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;
  ~Redirected() { restore(); }

  // False, with DOS's message printed, when a file cannot be opened; nothing
  // stays redirected then.
  bool apply(const std::vector<Redirection>& redirections) {
    for (const auto& r : redirections) {
      const int target = r.kind == Redirection::Kind::input ? 0 : 1;
      const std::string_view failure = open_onto(r, target);
      if (!failure.empty()) {
        restore();
        say(2, failure);
        return false;
      }
    }
    return true;
  }

 private:
  // The message for a file that cannot be opened; empty when it is in place.
  std::string_view open_onto(const Redirection& r, int target) {
    if (r.file.empty()) return kSyntaxError;
    const bool input = r.kind == Redirection::Kind::input;
    std::string path = r.file;
    int flags = O_CLOEXEC | O_NOCTTY;
    if (is_nul(r.file)) {
      path = "/dev/null";
      flags |= input ? O_RDONLY : O_WRONLY;
    } else if (input) {
      const auto existing = find_file(r.file);
      if (!existing) return kFileNotFound;
      path = *existing;
      flags |= O_RDONLY;
    } else {
      if (const auto existing = find_file(r.file)) path = *existing;
      flags |= O_WRONLY | O_CREAT | (r.kind == Redirection::Kind::append ? O_APPEND : O_TRUNC);
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return input && errno == ENOENT ? kFileNotFound : kAccessDenied;
    if (saved_[target] == kNotSaved) {
      saved_[target] = ::fcntl(target, F_DUPFD_CLOEXEC, 10);
      if (saved_[target] < 0) saved_[target] = kWasClosed;
    }
    ::dup2(fd, target);
    ::close(fd);
    return {};
  }

  void restore() {
    for (int target = 0; target < 2; ++target) {
      if (saved_[target] == kWasClosed) {
        ::close(target);
      } else if (saved_[target] >= 0) {
        ::dup2(saved_[target], target);
        ::close(saved_[target]);
      }
      saved_[target] = kNotSaved;
    }
  }

  static constexpr int kNotSaved = -1;
  static constexpr int kWasClosed = -2;
  std::array<int, 2> saved_{kNotSaved, kNotSaved};
};

// Ctrl+Break while a program runs is the program's: the interpreter waits on.
class BreakIgnored {
 public:
  BreakIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~BreakIgnored() { restore(); }
  BreakIgnored(const BreakIgnored&) = delete;
  BreakIgnored& operator=(const BreakIgnored&) = delete;
  void restore() const {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

int run_program(const Program& program, const std::vector<std::string>& words) {
  std::vector<std::string> args = words;
  args[0] = program.path;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const BreakIgnored ignored;
  const pid_t pid = ::fork();
  if (pid < 0) {
    say(2, kNoMemory);
    return 1;
  }
  if (pid == 0) {
    ignored.restore();
    ::execv(program.path.c_str(), argv.data());
    say(2, kBadCommand);
    ::_exit(1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 1;
  return exit_status(status);
}

int rename_command(const std::vector<std::string>& words) {
  const std::string_view failure = run_rename(words);
  if (failure.empty()) return 0;
  say(1, failure);
  return 1;
}

struct Outcome {
  int status = 0;
  bool ran_batch = false;
};

// `in_place`: the line is the last thing this interpreter does, so a program
// it names may take the interpreter's place.
Outcome run_line(std::string_view line, int depth, bool in_place = false);

std::vector<std::string> batch_lines(const std::string& path, bool& readable) {
  std::vector<std::string> lines;
  std::string text;
  readable = read_file(path, text) == 0;
  if (!readable) return lines;
  // Ctrl+Z ends a DOS text file.
  if (const auto eof = text.find('\x1a'); eof != std::string::npos) text.resize(eof);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
    start = end + 1;
  }
  return lines;
}

int run_batch(const std::string& path, int depth) {
  if (depth > kMaxBatchDepth) {
    say(2, kNoMemory);
    return 1;
  }
  bool readable = false;
  const auto lines = batch_lines(path, readable);
  if (!readable) {
    say(2, kBadCommand);
    return 1;
  }
  int status = 0;
  for (const auto& raw : lines) {
    std::string_view l = raw;
    while (!l.empty() && is_blank(l.front())) l.remove_prefix(1);
    if (!l.empty() && l.front() == '@') l.remove_prefix(1);
    if (l.empty() || l.front() == ':') continue;  // labels: there is no GOTO
    const auto words = parse_command_line(l).words;
    if (!words.empty() && same_name(words[0], "REM")) continue;
    const Outcome o = run_line(l, depth);
    status = o.status;
    if (o.ran_batch) break;  // control went to that batch file for good
  }
  return status;
}

// The interpreter becomes the program: its redirections are already in place
// on 0 and 1, and the saved originals are close-on-exec, so nothing needs
// putting back. Returns only when the program cannot be executed.
int replace_with_program(const Program& program, const std::vector<std::string>& words) {
  std::vector<std::string> args = words;
  args[0] = program.path;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.path.c_str(), argv.data());
  say(2, kBadCommand);
  return 1;
}

Outcome run_line(std::string_view line, int depth, bool in_place) {
  const Command command = parse_command_line(line);
  if (command.words.empty() && command.redirections.empty()) return {};
  Redirected redirected;
  if (!redirected.apply(command.redirections)) return {1, false};
  if (command.words.empty()) return {};
  if (is_rename(command)) return {rename_command(command.words), false};
  const std::string& name = command.words[0];
  const char* path_list = std::getenv("PATH");
  const auto program = find_program(name, path_list ? path_list : "");
  if (!program) {
    say(2, kBadCommand);
    return {1, false};
  }
  if (program->batch) return {run_batch(program->path, depth + 1), true};
  if (in_place) return {replace_with_program(*program, command.words), false};
  return {run_program(*program, command.words), false};
}

}  // namespace

int run_command_line(std::string_view line) { return run_line(line, 0).status; }

int run_last_command_line(std::string_view line) { return run_line(line, 0, true).status; }

std::string command_line_of(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  std::size_t start = 0;
  while (start < line.size() && is_blank(line[start])) ++start;
  if (same_name(std::string_view(line).substr(start, 2), "/C")) {
    start += 2;
    if (start < line.size() && line[start] == ' ') ++start;
  }
  return line.substr(start);
}

}  // namespace krv::cmd
