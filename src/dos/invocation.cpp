#include "dos/invocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "fs/io.h"

#ifndef KRV_PROGRAMS_FROM_BIN
#define KRV_PROGRAMS_FROM_BIN "../libexec/krvapp"
#endif

extern char** environ;

namespace krv {
namespace {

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

const char* comspec() {
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "COMSPEC=", 8) == 0) return *e + 8;
  }
  return nullptr;
}

// Beside krvapp in a build; with the installed programs (found from krvapp's
// own place) in an installed tree.
std::string own_interpreter() {
  const std::string beside = own_directory() + "/krvcmd";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return own_directory() + "/" KRV_PROGRAMS_FROM_BIN "/krvcmd";
}

}  // namespace

std::string interpreter_path() {
  const char* named = comspec();
  return named ? std::string(named) : own_interpreter();
}

bool interpreter_is_ours() {
  const char* named = comspec();
  if (!named) return true;
  struct stat theirs {
  }, ours{};
  return ::stat(named, &theirs) == 0 && ::stat(own_interpreter().c_str(), &ours) == 0 && theirs.st_dev == ours.st_dev &&
         theirs.st_ino == ours.st_ino;
}

Invocation interpreter_invocation(std::string_view command_text) {
  Invocation line;
  line.path = interpreter_path();
  line.argv = {line.path, "/C", std::string(command_text)};
  line.env = child_environment();
  return line;
}

Invocation program_invocation(const std::string& path, const std::vector<std::string>& words) {
  Invocation program;
  program.path = path;
  program.argv = words;
  program.argv[0] = path;
  program.env = child_environment();
  return program;
}

}  // namespace krv
