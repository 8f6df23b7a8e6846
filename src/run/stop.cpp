/*
 * Ends a run by throwing ProgramEnd with the point the run is at, and words the report of a stop.
 */
#include "run/stop.h"

#include <cstdio>

#include "run/run.h"

namespace krv {
namespace {
// Label and step in four hex digits each, cut to 16 bits: label 110, step 7 gives 006E:0007. The
// start-up's label of -1 shows as 0000.
std::string address(ProgramPoint p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", p.label == ProgramPoint::kNoLabel ? 0 : p.label & 0xFFFF,
                p.step & 0xFFFF);
  return buf;
}
}  // namespace

void break_check() {
  if (the_run().end_requested()) break_program();
}

void stop_program(std::string_view message) {
  throw ProgramEnd(ProgramEnd::Kind::stop, std::string(message), the_run().point());
}

void end_program() { throw ProgramEnd(ProgramEnd::Kind::end, {}, the_run().point()); }

void break_program() {
  // Taken back before the throw, or the next break_check() after the catch would end things again.
  the_run().end_taken();
  throw ProgramEnd(ProgramEnd::Kind::brk, "*Break*", the_run().point());
}

std::string stop_report(std::string_view message, ProgramPoint where) {
  static constexpr std::string_view kModule = "module KRV1    ";
  std::string r(message);
  if (where.label == ProgramPoint::kNoLabel) {
    r += " No line number in ";
  } else {
    r += " in line ";
    r += std::to_string(where.label);
    r += " of ";
  }
  r += kModule;
  r += " at address ";
  r += address(where);
  return r;
}

}  // namespace krv
