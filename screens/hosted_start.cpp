// The programs on the C library: for machines bare_start.cpp does not know
// and for the sanitizer build, whose runtime needs the library's start-up.
#include <unistd.h>

#include <cerrno>

#include "program_io.h"

namespace krv::screens {

bool write_all(int fd, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, next, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace krv::screens

int main() { return krv::screens::program(); }
