// For tests of the file service and the interpreter (and the end-to-end
// fault table): a fresh temporary directory as the current one, small file
// helpers in it, and a full disk.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace krv::testing {

// The current directory, for the life of the object, is a fresh temporary
// directory; afterwards the old one is current again and the new one is gone,
// read-only entries included.
class TempCurrentDir {
 public:
  explicit TempCurrentDir(const std::string& prefix) : old_(std::filesystem::current_path()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
    std::filesystem::current_path(path_);
  }
  ~TempCurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempCurrentDir(const TempCurrentDir&) = delete;
  TempCurrentDir& operator=(const TempCurrentDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path old_, path_;
};

inline void make_file(const std::string& name, const std::string& content, mode_t mode = 0644) {
  std::ofstream(name, std::ios::binary) << content;
  ::chmod(name.c_str(), mode);
}

inline std::string content_of(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in the current directory, sorted.
inline std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A full disk, as the system shows it to a writer: part of a write taken, the
// rest refused. A file-size limit does exactly that (EFBIG, SIGXFSZ ignored)
// without a disk of its own; it holds for this process and for every process
// started while the object lives, which inherit the limit and the ignored
// signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace krv::testing
