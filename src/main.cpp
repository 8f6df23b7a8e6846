// KRV1: the KRv application generator.
#include <cstdio>
#include <memory>

#include "terminal/console.h"
#include "terminal/ending.h"
#include "run/stop.h"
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
