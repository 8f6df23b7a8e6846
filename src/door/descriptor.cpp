/*
 * Closes each descriptor with its owner and copies a file's remaining bytes in blocks, resuming
 * interrupted reads.
 */
#include "door/descriptor.h"

#include <cerrno>

#include "fs/io.h"

namespace krv {

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    // Without this both owners would close the same descriptor.
    o.fd_ = -1;
  }
  return *this;
}

bool copy_contents(int in, int out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (const int error = write_all(out, std::string_view(buf, static_cast<std::size_t>(n)))) {
      // write_all returns the error number; callers expect it in errno.
      errno = error;
      return false;
    }
  }
}

}  // namespace krv
