// The settings parser, on any text: it never crashes, a file it takes makes
// closing lines that fit the screen's 80 columns, and a file it refuses names
// a line the text has.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.h"
#include "settings/settings.h"

using krv::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = krv::parse_settings(text);
  if (const auto* bad = std::get_if<krv::SettingsError>(&result)) {
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    require(bad->line >= 1 && bad->line <= lines, "a bad line is a line of the file");
    require(!bad->what.empty(), "a bad line says what is wrong");
    return 0;
  }
  const krv::Settings& s = std::get<krv::Settings>(result);
  require(krv::upload_line(s).size() <= 80, "the upload line fits 80 columns");
  require(krv::login_line(s).size() <= 80, "the login line fits 80 columns");
  require(s.line_minutes >= 1 && s.line_minutes <= 1440, "a line's minutes are in range");
  require(!s.escape_wait_ms || (*s.escape_wait_ms >= 1 && *s.escape_wait_ms <= 5000), "the escape wait is in range");
  return 0;
}
