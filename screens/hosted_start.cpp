// The programs on the C library: for machines bare_start.cpp does not know
// and for the sanitizer build, whose runtime needs the library's start-up.
#include <fcntl.h>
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

int open_for_reading(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

long read_some(int fd, void* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, bytes, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace krv::screens

int main(int, char** argv) { return krv::screens::program(argv); }
