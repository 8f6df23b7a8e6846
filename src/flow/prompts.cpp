#include "flow/prompts.h"

#include "machine/machine.h"
#include "run/stop.h"

namespace krv {

void wait_for_enter(Machine& machine, int label, int n) {
  for (;;) {
    step(label, n);
    const KeyString k = machine.read_key();
    if (k == key::enter) return;
    if (k.empty()) machine.wait_for_input();
  }
}

}  // namespace krv
