#include "settings/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cerrno>
#include <cstring>

#include "fs/io.h"
#include "fs/names.h"
#include "screen/cp437.h"
#include "screen/text_screen.h"

namespace krv {
namespace {

// A key sets its field from the value's text, or says what is wrong with
// the value ("" when it is taken). A new key is one row and, when its value
// is not a closing line's word, one setter.
using Setter = std::string (*)(Settings&, std::string_view name, std::string_view value);
struct Key {
  std::string_view name;
  Setter set;
};

std::string set_closing_word(std::string Settings::*field, Settings& s, std::string_view name, std::string_view value);

template <std::string Settings::*field>
std::string closing_word(Settings& s, std::string_view name, std::string_view value) {
  return set_closing_word(field, s, name, value);
}

std::string set_group_reads(Settings& s, std::string_view name, std::string_view value) {
  if (value != "yes" && value != "no") return "the value of " + std::string(name) + " is yes or no";
  s.group_reads_applications = value == "yes";
  return "";
}

// A whole number from `low` to `high`.
template <int Settings::*field, int low, int high>
std::string whole_number(Settings& s, std::string_view name, std::string_view value) {
  int v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || v < low || v > high)
    return "the value of " + std::string(name) + " is not a whole number from " + std::to_string(low) + " to " +
           std::to_string(high);
  s.*field = v;
  return {};
}

std::string charset(Settings& s, std::string_view name, std::string_view value) {
  if (value != "auto" && value != "utf8" && value != "cp437")
    return "the value of " + std::string(name) + " is not auto, utf8 or cp437";
  s.line_charset = std::string(value);
  return {};
}

// A whole number of milliseconds, 1 to 5000.
std::string set_escape_wait(Settings& s, std::string_view name, std::string_view value) {
  int ms = 0;
  const char* end = value.data() + value.size();
  const auto got = std::from_chars(value.data(), end, ms);
  if (got.ec != std::errc() || got.ptr != end || ms < 1 || ms > 5000)
    return "the value of " + std::string(name) + " is not a number of milliseconds from 1 to 5000";
  s.escape_wait_ms = ms;
  return "";
}

constexpr Key kKeys[] = {
    {"board_number", &closing_word<&Settings::board_number>},
    {"board_name", &closing_word<&Settings::board_name>},
    {"login", &closing_word<&Settings::login>},
    {"password", &closing_word<&Settings::password>},
    {"group_reads_applications", &set_group_reads},
    {"line_minutes", &whole_number<&Settings::line_minutes, 1, 1440>},
    {"line_charset", &charset},
    {"line_nodes", &whole_number<&Settings::line_nodes, 1, 999>},
    {"escape_wait", &set_escape_wait},
};

// A settings file is a few lines; anything larger is not one.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// A value as CP437: UTF-8 when all of it reads as UTF-8, else CP437 as it
// stands (CP437 text is seldom valid UTF-8). nullopt when it is UTF-8 with a
// character CP437 lacks.
std::optional<std::string> to_cp437(std::string_view value) {
  std::string out;
  std::string_view rest = value;
  while (!rest.empty()) {
    const Utf8Char u = decode_utf8(rest);
    if (u.kind != Utf8Char::Kind::whole) return std::string(value);
    rest.remove_prefix(u.length);
    if (u.length == 1) {
      out += static_cast<char>(u.code_point);
      continue;
    }
    const int c = unicode_to_cp437(u.code_point);
    if (c < 0) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

std::string set_closing_word(std::string Settings::*field, Settings& s, std::string_view name, std::string_view value) {
  const auto cp437 = to_cp437(value);
  if (!cp437) return "the value of " + std::string(name) + " has a character CP437 lacks";
  s.*field = *cp437;
  const std::size_t longest = std::max(upload_line(s).size(), login_line(s).size());
  if (longest > static_cast<std::size_t>(kCols))
    return "the value of " + std::string(name) + " makes its closing line " + std::to_string(longest) +
           " columns long; 80 is the most";
  return {};
}

}  // namespace

std::string upload_line(const Settings& s) { return "AND UPLOAD iT TO THE " + s.board_name + " AT " + s.board_number; }

std::string login_line(const Settings& s) { return "LOGiN: " + s.login + "   PASSWORD: " + s.password; }

std::variant<Settings, SettingsError> parse_settings(std::string_view text) {
  Settings settings;
  // An editor may begin a UTF-8 file with a byte-order mark; it is no part of
  // the first key.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int given_on[std::size(kKeys)] = {};
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    const std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return SettingsError{number, "no \"=\" between a key and its value"};
    const std::string_view name = trim(line.substr(0, equals));
    std::size_t k = 0;
    while (k < std::size(kKeys) && kKeys[k].name != name) ++k;
    if (k == std::size(kKeys)) return SettingsError{number, "unknown key \"" + std::string(name) + "\""};
    if (given_on[k])
      return SettingsError{number, std::string(name) + " is given twice, on lines " + std::to_string(given_on[k]) +
                                       " and " + std::to_string(number)};
    given_on[k] = number;
    if (std::string what = kKeys[k].set(settings, name, trim(line.substr(equals + 1))); !what.empty())
      return SettingsError{number, std::move(what)};
  }
  return settings;
}

std::variant<Settings, std::string> load_settings(const std::string& path) {
  // The type first: a link to a device or a pipe is never read.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Settings{};
    return path + ": " + std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
  std::string text;
  if (const int error = read_file(path, text, kMaxSettingsBytes)) return path + ": " + std::strerror(error);
  if (text.size() > kMaxSettingsBytes)
    return path + ": larger than " + std::to_string(kMaxSettingsBytes / 1024) + " KiB, too large for a settings file";
  auto parsed = parse_settings(text);
  if (const auto* bad = std::get_if<SettingsError>(&parsed))
    return path + ":" + std::to_string(bad->line) + ": " + bad->what;
  return std::get<Settings>(parsed);
}

}  // namespace krv
