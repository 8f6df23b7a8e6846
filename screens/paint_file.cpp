// krvpaint, the painter of pictures of one's own: `krvpaint FILE` sends
// FILE's bytes to standard output up to the first 0x1A (the end-of-file mark
// ahead of a SAUCE record), as a built display program sends its embedded
// picture. A display program laid out from a picture is the picture with a
// first line "#!<path of krvpaint>", so the kernel starts krvpaint on it: such
// a first line is not painted.
#include "program_io.h"

namespace krv::screens {
namespace {

constexpr char kEndOfFile = 0x1a;

// How many of the `size` bytes at `bytes` come before `c` (all: none is `c`).
std::size_t before(const char* bytes, std::size_t size, char c) {
  std::size_t i = 0;
  while (i < size && bytes[i] != c) ++i;
  return i;
}

}  // namespace

int program(char** argv) {
  if (!argv[0] || !argv[1]) return 2;
  const int fd = open_for_reading(argv[1]);
  if (fd < 0) return 1;
  char buffer[4096];
  bool first = true, in_first_line = false;
  for (;;) {
    const long n = read_some(fd, buffer, sizeof buffer);
    if (n <= 0) return n == 0 ? 0 : 1;
    const char* bytes = buffer;
    std::size_t size = static_cast<std::size_t>(n);
    if (first) in_first_line = size >= 2 && bytes[0] == '#' && bytes[1] == '!';
    first = false;
    if (in_first_line) {
      const std::size_t line = before(bytes, size, '\n');
      if (line == size) continue;
      in_first_line = false;
      bytes += line + 1;
      size -= line + 1;
    }
    const std::size_t shown = before(bytes, size, kEndOfFile);
    if (!write_all(1, bytes, shown)) return 0;
    if (shown < size) return 0;
  }
}

}  // namespace krv::screens
