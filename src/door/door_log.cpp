#include "door/door_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "screen/cp437.h"

namespace krv {
namespace {

void append_hex(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 0xF];
}

// Appends `text` to `out`, control bytes as \xHH; with `also` a list of
// bytes that get a backslash before them.
void append_escaped(std::string& out, std::string_view text, std::string_view also) {
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    std::size_t take = 1;
    bool control = c < 0x20 || c == 0x7F;
    if (c >= 0x80) {
      const Utf8Char u = decode_utf8(text);
      if (u.kind == Utf8Char::Kind::whole) {
        take = u.length;
        control = u.code_point <= 0x9F;
      } else {
        control = c <= 0x9F;  // a byte of its own: a raw C1 control, or a CP437 letter
      }
    }
    if (control) {
      for (std::size_t i = 0; i < take; ++i) append_hex(out, static_cast<unsigned char>(text[i]));
    } else {
      if (also.find(text[0]) != std::string_view::npos) out += '\\';
      out.append(text.substr(0, take));
    }
    text.remove_prefix(take);
  }
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  append_escaped(out, text, "");
  return out;
}

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, "\"\\");
  return out + "\"";
}

std::string log_line(std::time_t when, int node, std::string_view event) {
  char stamp[32];
  struct tm t {};
  ::localtime_r(&when, &t);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &t);
  std::string line = std::string(stamp) + " node " + (node == kUnknownNode ? "?" : std::to_string(node)) + ": ";
  append_escaped(line, event, "");
  return line + "\n";
}

namespace {
constexpr mode_t kLogMode = 0640;
}  // namespace

std::optional<std::string> DoorLog::open(const std::string& path, int node, LogFile file) {
  node_ = node;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const int create = file == LogFile::create ? O_CREAT : 0;
  // As the application files are opened: O_NOFOLLOW, never through a link;
  // O_NONBLOCK, a FIFO without a reader fails at once (ENXIO) and one with a
  // reader is refused below, as is a device.
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_APPEND | create | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, kLogMode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) return path + ": a symbolic link, not the log";
    if (errno == ENXIO) return path + ": a FIFO or a device, not the log";
    return path + ": " + std::strerror(errno);
  }
  struct stat st {};
  std::optional<std::string> why;
  if (::fstat(fd, &st) != 0) {
    why = path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = path + ": not a regular file, not the log";
  } else if (st.st_nlink > 1) {
    why = path + ": has another hard link, not the log";
  }
  if (why) {
    ::close(fd);
    return why;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The lines name callers: the owner writes, the group (the sysop's
  // reviewers) reads, nobody else, whatever the umask.
  if (st.st_uid == ::geteuid()) ::fchmod(fd, kLogMode);
  fd_ = fd;
  return std::nullopt;
}

DoorLog::~DoorLog() {
  if (fd_ >= 0) ::close(fd_);
}

void DoorLog::write(std::string_view event) const {
  if (fd_ < 0) return;
  const std::string line = log_line(std::time(nullptr), node_, event);
  // One write: with O_APPEND the kernel puts the whole line at the end at once.
  [[maybe_unused]] auto n = ::write(fd_, line.data(), line.size());
}

}  // namespace krv
