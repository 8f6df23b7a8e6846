// KRV.EXE, kept as KRVAPP.DAT between runs: the first program a run starts.
// Its output goes to NUL; it only has to be there, start and end.
#include "program_io.h"

namespace krv::screens {

int program(char** /*argv*/) {
  constexpr char kLine[] = "KRv application generator - loader ready\n";
  write_all(1, kLine, sizeof kLine - 1);
  return 0;
}

}  // namespace krv::screens
