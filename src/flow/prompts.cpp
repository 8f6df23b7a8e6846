/*
 * Reads one key at a time and drops it unless it is Enter, waiting only when none is there.
 */
#include "flow/prompts.h"

#include "machine/machine.h"
#include "run/points.h"

namespace krv {

void wait_for_enter(Machine& machine, Steps& steps) {
  steps.next();
  for (;;) {
    const KeyString k = machine.read_key();
    if (k == key::enter) return;
    if (k.empty()) machine.wait_for_input();
    steps.again();
  }
}

}  // namespace krv
