#include "settings/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fs/names.h"
#include "screen/cp437.h"
#include "screen/text_screen.h"

namespace krv {
namespace {

struct Key {
  std::string_view name;
  std::string Settings::*value;
};
constexpr Key kKeys[] = {
    {"board_number", &Settings::board_number},
    {"board_name", &Settings::board_name},
    {"login", &Settings::login},
    {"password", &Settings::password},
};

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Decodes one UTF-8 sequence at the front of `s`; nullopt when it is not one.
std::optional<char32_t> take_utf8(std::string_view& s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  int length = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 <= 0xDF ? 2 : 0;
  if (b0 >= 0xF5 || length == 0 || s.size() < static_cast<std::size_t>(length)) return std::nullopt;
  char32_t u = b0 & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    u = (u << 6) | (b & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < least[length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(length));
  return u;
}

// A value as CP437: UTF-8 when all of it reads as UTF-8, else CP437 as it
// stands (CP437 text is seldom valid UTF-8). nullopt when it is UTF-8 with a
// character CP437 lacks.
std::optional<std::string> to_cp437(std::string_view value) {
  std::string out;
  std::string_view rest = value;
  while (!rest.empty()) {
    if (static_cast<unsigned char>(rest[0]) < 0x80) {
      out += rest[0];
      rest.remove_prefix(1);
      continue;
    }
    const auto u = take_utf8(rest);
    if (!u) return std::string(value);
    const int c = unicode_to_cp437(*u);
    if (c < 0) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string upload_line(const Settings& s) { return "AND UPLOAD iT TO THE " + s.board_name + " AT " + s.board_number; }

std::string login_line(const Settings& s) { return "LOGiN: " + s.login + "   PASSWORD: " + s.password; }

std::variant<Settings, SettingsError> parse_settings(std::string_view text) {
  Settings settings;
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
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (k.name == name) key = &k;
    if (!key) return SettingsError{number, "unknown key \"" + std::string(name) + "\""};
    const auto value = to_cp437(trim(line.substr(equals + 1)));
    if (!value) return SettingsError{number, "the value of " + std::string(name) + " has a character CP437 lacks"};
    settings.*key->value = *value;
    const std::size_t longest = std::max(upload_line(settings).size(), login_line(settings).size());
    if (longest > static_cast<std::size_t>(kCols))
      return SettingsError{number, "the value of " + std::string(name) + " makes its closing line " +
                                       std::to_string(longest) + " columns long; 80 is the most"};
  }
  return settings;
}

std::variant<Settings, std::string> load_settings(const std::string& path) {
  std::string text;
  const int error = read_file(path, text);
  if (error == ENOENT) return Settings{};
  if (!is_ordinary_file(path)) return path + ": not a regular file";
  if (error) return path + ": " + std::strerror(error);
  auto parsed = parse_settings(text);
  if (const auto* bad = std::get_if<SettingsError>(&parsed))
    return path + ":" + std::to_string(bad->line) + ": " + bad->what;
  return std::get<Settings>(parsed);
}

}  // namespace krv
