// How a run ends: end_program, stop_program and a break all throw ProgramEnd,
// which main catches, so destructors close the application file and restore the
// terminal on every way out, and tests can catch the end of a run.
#pragma once

#include <csignal>
#include <exception>
#include <string>
#include <string_view>

#include "run/points.h"

namespace krv {

class ProgramEnd : public std::exception {
 public:
  enum class Kind { end, stop, brk };
  ProgramEnd(Kind kind, std::string message, ProgramPoint where)
      : kind_(kind), message_(std::move(message)), where_(where) {}
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  ProgramPoint where() const { return where_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Kind kind_;
  std::string message_;
  ProgramPoint where_;
};

// Set from the signal handler the moment Ctrl+Break (SIGINT) arrives.
extern volatile std::sig_atomic_t break_requested;

// Returns at once unless a break was requested; then ends the run (throws).
void break_check();

[[noreturn]] void stop_program(std::string_view message);
[[noreturn]] void end_program();
// Ends the run as a break does (Ctrl+C in the typed-answer field).
[[noreturn]] void break_program();

// The report line of a stop, without line ends, e.g.
// "File not found in line 110 of module KRV1     at address 006E:0007".
std::string stop_report(std::string_view message, ProgramPoint where);

}  // namespace krv
