// KRV1: the KRv application generator.
#include <cstdio>
#include <memory>

#include "console/console.h"
#include "console/ending.h"
#include "console/stop.h"
#include "flow/menu.h"

int main() {
  std::unique_ptr<krv::Console> console;
  try {
    console = std::make_unique<krv::Console>();
  } catch (const krv::TerminalError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  try {
    krv::start_up(*console);
  } catch (const krv::ProgramEnd& how) {
    krv::finish_run(*console, how);
  }
  return 0;
}
