// Reading and writing whole files and byte strings on descriptors, with the
// failures as errno values: nothing here ends a run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace krv {

// Reads the file at `path` whole into `text`, or its first `limit` bytes and
// a little more, never waiting on a pipe or a device; 0, or the errno of the
// failure (what was read before it stays in `text`).
int read_file(const std::string& path, std::string& text, std::size_t limit = std::string::npos);

// write(2) until every byte is taken, waiting while a non-blocking `fd` is
// full; 0, or the errno of the failure (ENOSPC when the system takes no more
// bytes without saying why).
int write_all(int fd, std::string_view bytes);

// Makes the entries of the directory `dir` ("" is the current one) durable: a
// rename or a link in it survives a crash once this returns; 0, or the errno of
// the failure.
int sync_directory(const std::string& dir);

// The directory of the running binary (/proc/self/exe), "." when unknown.
std::string own_directory();

}  // namespace krv
