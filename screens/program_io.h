// What the display programs and the start-up programs need of a system: to
// write bytes and end. Each is built either on the C library (hosted_start.cpp)
// or with no library at all (bare_start.cpp), where starting the program is
// then nothing but the exec: no loader, no library to map, no constructor.
#pragma once

#include <cstddef>

namespace krv::screens {

// The program itself: what its main would be, with its arguments (argv[0]
// first, a null pointer last). Returns the exit status.
int program(char** argv);

// Writes every byte to `fd`, going on after an interrupted write; false when
// the descriptor will take no more (nobody looks at our status then).
bool write_all(int fd, const void* bytes, std::size_t size);

// Opens `path` for reading: the descriptor, or a negative number.
int open_for_reading(const char* path);
// Reads up to `size` bytes, going on after an interrupted read: how many were
// read, 0 at the end, negative on an error.
long read_some(int fd, void* bytes, std::size_t size);

}  // namespace krv::screens
