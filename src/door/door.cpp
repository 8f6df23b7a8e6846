#include "door/door.h"

#include <unistd.h>

#include "fs/names.h"

namespace krv {

int run_door(const DoorOptions&) {
  write_all(STDERR_FILENO, "krvapp: door mode is not built yet\n");
  return 2;
}

}  // namespace krv
