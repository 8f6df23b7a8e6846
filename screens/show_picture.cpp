// The one program of every display program: sends the embedded picture to
// standard output and ends. The picture stays on the screen; clearing,
// positioning and colours are all in the picture's own escape sequences.
#include "program_io.h"

namespace krv::screens {

extern const unsigned char picture[];
extern const std::size_t picture_size;

// Nobody looks at our status; a closed screen just ends the picture.
int program(char** /*argv*/) {
  write_all(1, picture, picture_size);
  return 0;
}

}  // namespace krv::screens
