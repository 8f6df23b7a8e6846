// KRV.EXE, kept as KRVAPP.DAT between runs: the first program a run starts.
// Its output goes to NUL; it only has to be there, start and end.
#include <cstdio>

int main() {
  std::puts("KRv application generator - loader ready");
  return 0;
}
