// PREP.EXE: run once at start-up with its output sent to NUL; it only has to
// be there, start and end.
#include <cstdio>

int main() {
  std::puts("KRv application generator - screens prepared");
  return 0;
}
