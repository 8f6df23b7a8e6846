// How a run ends: end_program, stop_program and a break all throw ProgramEnd,
// which the session that started the run catches (local or door mode), so
// destructors close the application file and restore the terminal on every way
// out, and tests can catch the end of a run.
#pragma once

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

// Returns at once unless an end was asked for (Run::request_end); then ends
// the run as a break (throws).
void break_check();

[[noreturn]] void stop_program(std::string_view message);
[[noreturn]] void end_program();
// Ends the run as a break does (Ctrl+C in the typed-answer field).
[[noreturn]] void break_program();

// The report line of a stop, without line ends, e.g.
// "File not found in line 110 of module KRV1     at address 006E:0007".
std::string stop_report(std::string_view message, ProgramPoint where);

}  // namespace krv
