// The one main of every display program: sends the embedded picture to
// standard output and ends. The picture stays on the screen; clearing,
// positioning and colours are all in the picture's own escape sequences.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace krv::screens {
extern const unsigned char picture[];
extern const std::size_t picture_size;
}  // namespace krv::screens

int main() {
  const unsigned char* next = krv::screens::picture;
  std::size_t left = krv::screens::picture_size;
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Nobody looks at our status; a closed screen just ends the picture.
      return 0;
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}
