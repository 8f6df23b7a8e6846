#include "door/drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "door/door_log.h"
#include "fs/names.h"

namespace krv {
namespace {

using Format = DropFile::Format;

constexpr std::int64_t kMostSecondsLeft = 24 * 60 * 60;
// No drop file is near a megabyte long: one that is is not a drop file.
constexpr std::size_t kMostBytes = 1u << 20;

// What each format keeps where (line numbers from 1; 0: not in the file).
struct Layout {
  Format format;
  std::string_view name;  // for messages
  int lines;              // a shorter file is truncated
  int comm_line;          // checked: a number (DOOR32.SYS) or "COMn" (the others)
  int node_line;          // 0: the node comes from the file's name
  int name_line, alias_line, last_name_line;
  int minutes_line, seconds_line;
  int graphics_line;
  int user_line;  // the caller's record number on the board; 0: none
};

constexpr Layout kDoor32{Format::door32, "DOOR32.SYS", 11, 1, 11, 6, 7, 0, 9, 0, 10, 5};
constexpr Layout kDoorSys31{Format::door_sys, "DOOR.SYS", 31, 1, 4, 10, 0, 0, 19, 18, 20, 26};
constexpr Layout kDoorSys52{Format::door_sys, "DOOR.SYS", 52, 1, 4, 10, 36, 0, 19, 18, 20, 26};
constexpr Layout kDorinfo{Format::dorinfo, "DORINFOn.DEF", 12, 4, 0, 7, 0, 8, 12, 0, 10, 0};

std::string_view last_part(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The lines up to the end of the text: a DOS ^Z (0x1A), where DOS programs
// end a text file, or the end of the bytes.
std::vector<std::string_view> split_lines(std::string_view content) {
  content = content.substr(0, content.find('\x1a'));
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const auto nl = content.find('\n');
    lines.push_back(trim(content.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    content.remove_prefix(nl + 1);
  }
  return lines;
}

std::optional<std::int64_t> whole_number(std::string_view s) {
  std::int64_t v = 0;
  if (s.empty() || s.front() == '+') return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool starts_with_com(std::string_view s) { return s.size() >= 3 && same_name(s.substr(0, 3), "COM"); }

class Reader {
 public:
  Reader(const std::string& path, const std::vector<std::string_view>& lines) : path_(path), lines_(lines) {}
  std::string_view line(int n) const { return lines_[static_cast<std::size_t>(n - 1)]; }
  std::string where(int n, std::string_view what) const {
    return path_ + ": line " + std::to_string(n) + " (" + std::string(what) + ")";
  }
  // A number from 0 up, or the error.
  std::variant<std::int64_t, std::string> count(int n, std::string_view what) const {
    const auto v = whole_number(line(n));
    if (!v || *v < 0) return where(n, what) + ": " + in_quotes(line(n)) + " is not a number";
    return *v;
  }
  // Time left: a board writes a negative count for a caller who overspent
  // (none left) and a huge one for no limit (a day at most is kept, so no
  // sum with it overflows).
  std::variant<std::int64_t, std::string> time(int n, std::string_view what) const {
    const auto v = whole_number(line(n));
    if (!v) return where(n, what) + ": " + in_quotes(line(n)) + " is not a number";
    return std::clamp<std::int64_t>(*v, -1, kMostSecondsLeft);
  }

 private:
  const std::string& path_;
  const std::vector<std::string_view>& lines_;
};

// The format the file's name tells, and for DORINFOn.DEF the node in it.
struct Named {
  const Layout* layout = nullptr;  // DOOR.SYS: the 31-line layout; the file's length may give the other
  std::optional<int> node;
};

std::variant<Named, std::string> format_of(std::string_view base, const std::string& shown) {
  if (same_name(base, "DOOR32.SYS")) return Named{&kDoor32, std::nullopt};
  if (same_name(base, "DOOR.SYS")) return Named{&kDoorSys31, std::nullopt};
  if (base.size() > 11 && same_name(base.substr(0, 7), "DORINFO") && same_name(base.substr(base.size() - 4), ".DEF")) {
    const auto n = whole_number(base.substr(7, base.size() - 11));
    if (!n || *n < 0 || *n > 99999) return shown + ": the node in the name DORINFOn.DEF is not a number";
    return Named{&kDorinfo, static_cast<int>(*n)};
  }
  return shown + ": not a drop file this door reads (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF)";
}

// A file shorter than its layout: empty, or cut short, and where.
std::string cut_short(const std::string& shown, const Layout& l, int have) {
  const std::string lines = l.format == Format::door_sys ? "31 lines, or 52" : std::to_string(l.lines) + " lines";
  if (have == 0) return shown + ": the file is empty (" + std::string(l.name) + " has " + lines + ")";
  return shown + ": line " + std::to_string(have + 1) + " is missing (" + std::string(l.name) + " has " + lines +
         ", this one " + std::to_string(have) + ")";
}

std::optional<std::string> check_comm(const Reader& r, const Layout& l) {
  if (l.format == Format::door32) {
    auto comm = r.count(l.comm_line, "comm type");
    if (auto* e = std::get_if<std::string>(&comm)) return *e;
  } else if (!starts_with_com(r.line(l.comm_line))) {
    return r.where(l.comm_line, "comm port") + ": " + in_quotes(r.line(l.comm_line)) + " is not COMn";
  }
  return std::nullopt;
}

// The node, the time left, the caller and the terminal from the lines the
// layout names; no other line is looked at (a DOOR.SYS holds the caller's
// password, phone numbers and birth date).
DropFileResult read_fields(const Reader& r, const Layout& l, std::optional<int> node_from_name) {
  DropFile d;
  d.format = l.format;
  if (node_from_name) {
    d.node = *node_from_name;
  } else {
    auto node = r.count(l.node_line, "node number");
    if (auto* e = std::get_if<std::string>(&node)) return *e;
    if (std::get<std::int64_t>(node) > 99999) return r.where(l.node_line, "node number") + ": out of range";
    d.node = static_cast<int>(std::get<std::int64_t>(node));
  }

  auto minutes = r.time(l.minutes_line, "minutes left");
  if (auto* e = std::get_if<std::string>(&minutes)) return *e;
  d.seconds_left = std::get<std::int64_t>(minutes) * 60;
  if (l.seconds_line) {
    auto seconds = r.time(l.seconds_line, "seconds left");
    if (auto* e = std::get_if<std::string>(&seconds)) return *e;
    d.seconds_left = std::get<std::int64_t>(seconds);
  }
  d.seconds_left = std::clamp<std::int64_t>(d.seconds_left, 0, kMostSecondsLeft);

  std::string_view caller = l.alias_line ? r.line(l.alias_line) : std::string_view();
  std::string name(caller.empty() ? r.line(l.name_line) : caller);
  if (l.last_name_line && !r.line(l.last_name_line).empty()) {
    name += ' ';
    name += r.line(l.last_name_line);
  }
  d.caller = std::move(name);

  // Only to tell the caller in the log: a board that writes no number there
  // is no reason to refuse the caller.
  if (l.user_line) {
    if (const auto user = whole_number(r.line(l.user_line)); user && *user >= 0) d.user_number = *user;
  }

  const std::string_view graphics = r.line(l.graphics_line);
  d.ansi = l.format == Format::door_sys ? !same_name(graphics, "NG") : graphics != "0";
  return d;
}

// Reads the whole of a regular file of at most kMostBytes into `text`; the
// error otherwise.
std::optional<std::string> read_bytes(const std::string& path, const std::string& shown, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return shown + ": cannot be read (" + std::strerror(errno) + ")";
  std::optional<std::string> why;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = shown + ": cannot be read (" + std::strerror(errno) + ")";
  } else if (S_ISDIR(st.st_mode)) {
    why = shown + ": cannot be read (" + std::strerror(EISDIR) + ")";
  } else if (!S_ISREG(st.st_mode)) {
    why = shown + ": not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > kMostBytes) {
    why = shown + ": too large for a drop file (over 1 MB)";
  }
  // Read straight into `text`, so that no other buffer keeps a copy.
  text.resize(kMostBytes + 1);
  std::size_t got = 0;
  while (!why && got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n == 0) break;
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      why = shown + ": cannot be read (" + std::strerror(errno) + ")";
    }
  }
  ::close(fd);
  if (!why && got > kMostBytes) why = shown + ": too large for a drop file (over 1 MB)";
  text.resize(got);
  return why;
}

}  // namespace

DropFileResult parse_drop_file(std::string_view path, std::string_view content) {
  const std::string shown = escape_controls(path);
  const auto named = format_of(last_part(path), shown);
  if (const auto* e = std::get_if<std::string>(&named)) return *e;
  const std::vector<std::string_view> lines = split_lines(content);
  const int have = static_cast<int>(lines.size());
  const Layout* layout = std::get<Named>(named).layout;
  // DOOR.SYS comes with 31 lines or with 52 (the caller's alias on line 36):
  // a file with the first 31 and fewer than 52 is the short form, whatever
  // a board or an editor added after them (blank lines, say).
  if (layout == &kDoorSys31 && have >= kDoorSys52.lines) layout = &kDoorSys52;
  const Layout& l = *layout;
  if (have < l.lines) return cut_short(shown, l, have);
  const Reader r(shown, lines);
  if (auto e = check_comm(r, l)) return *e;
  return read_fields(r, l, std::get<Named>(named).node);
}

DropFileResult read_drop_file(const std::string& path) {
  std::string content;
  const auto why = read_bytes(path, escape_controls(path), content);
  DropFileResult result = why ? DropFileResult(*why) : parse_drop_file(path, content);
  // What the door does not use (a DOOR.SYS holds the caller's password) is
  // not kept: the bytes are wiped before their memory goes back.
  ::explicit_bzero(content.data(), content.size());
  return result;
}

}  // namespace krv
