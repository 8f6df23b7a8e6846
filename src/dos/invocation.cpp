#include "dos/invocation.h"

#include <unistd.h>

#include <cstring>

extern char** environ;

namespace krv {
namespace {

std::string own_directory() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The child's environment: a copy of ours, with the terminal type of the
// DOS console the command paints on.
std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "TERM=", 5) != 0) env.emplace_back(*e);
  }
  env.emplace_back("TERM=ansi");
  return env;
}

}  // namespace

std::string interpreter_path() {
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "COMSPEC=", 8) == 0) return *e + 8;
  }
  return own_directory() + "/krvcmd";
}

Invocation interpreter_invocation(std::string_view command_text) {
  Invocation line;
  line.path = interpreter_path();
  line.argv = {line.path, "/C", std::string(command_text)};
  line.env = child_environment();
  return line;
}

}  // namespace krv
