/*
 * Sorts a parsed command line through tests whose order matters, the first that applies giving the
 * answer. A REN is carried out during the call, while a program is only described in an Invocation
 * for the caller to start.
 */
#include "dos/direct_command.h"

#include <cstdlib>

#include "fs/command_line.h"

namespace krv {
namespace {

std::string line_of(std::string_view text) { return std::string(text) + "\r\n"; }

DirectCommand through_interpreter() { return {DirectCommand::Kind::through_interpreter, {}, {}}; }
DirectCommand done(std::string message = {}) { return {DirectCommand::Kind::done, std::move(message), {}}; }

// The one redirection done here: a program's output to NUL.
bool output_to_nul(const Command& c) {
  // The count comes first so that [0] exists; two redirections, even both to NUL, give false.
  return c.redirections.size() == 1 && c.redirections[0].kind == Redirection::Kind::output &&
         is_nul(c.redirections[0].file);
}

}  // namespace

std::string exec_failed_message() { return line_of(kBadCommand); }

DirectCommand direct_command(std::string_view command_text) {
  const Command c = parse_command_line(command_text);
  if (c.words.empty() && c.redirections.empty()) return done();
  const bool to_nul = output_to_nul(c);
  // A lone ">nul" goes to the interpreter too. Past here words[0] exists, and any redirection left
  // is the one to NUL.
  if (c.words.empty() || (!c.redirections.empty() && !to_nul)) return through_interpreter();
  if (is_rename(c)) {
    // REN's message goes to its standard output, which a ">nul" would take.
    if (to_nul) return through_interpreter();
    const std::string_view failure = run_rename(c.words);
    return done(failure.empty() ? std::string() : line_of(failure));
  }
  const char* path_list = std::getenv("PATH");
  const auto found = find_program(c.words[0], path_list ? path_list : "");
  // A ">nul" does not silence this message.
  if (!found) return done(line_of(kBadCommand));
  if (found->batch) return through_interpreter();
  DirectCommand run{DirectCommand::Kind::program, {}, program_invocation(found->path, c.words)};
  if (to_nul) run.program.output = "/dev/null";
  return run;
}

}  // namespace krv
