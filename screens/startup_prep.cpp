// PREP.EXE: run once at start-up with its output sent to NUL; it only has to
// be there, start and end.
#include "program_io.h"

namespace krv::screens {

int program(char** /*argv*/) {
  constexpr char kLine[] = "KRv application generator - screens prepared\n";
  write_all(1, kLine, sizeof kLine - 1);
  return 0;
}

}  // namespace krv::screens
