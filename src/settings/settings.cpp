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
