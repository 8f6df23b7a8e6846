// krvapp-line: the launcher of a standalone telnet or SSH line.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "fs/io.h"
#include "line/line.h"

#ifndef KRV_VERSION
#define KRV_VERSION "0"
#endif

int main(int argc, char** argv) {
  // An argc of 0 gives an empty list instead of a range that ends before it starts. The views
  // point into argv, which lasts for the whole run.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const krv::LineCommandLine c = krv::parse_line_command_line(args);
  switch (c.action) {
    case krv::LineCommandLine::Action::help:
      krv::write_all(STDOUT_FILENO, krv::line_usage_text());
      return 0;
    case krv::LineCommandLine::Action::version:
      krv::write_all(STDOUT_FILENO, "krvapp-line " KRV_VERSION "\n");
      return 0;
    case krv::LineCommandLine::Action::usage_error:
      krv::write_all(STDERR_FILENO, "krvapp-line: " + c.error + " (krvapp-line --help)\n");
      return 2;
    case krv::LineCommandLine::Action::run:
      break;
  }
  // On success the door has replaced this process, so a status returned here means that it did not
  // start.
  return krv::run_line(c);
}
