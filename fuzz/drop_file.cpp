// The drop-file parser, on any bytes under each name a board writes: it
// never crashes, a file it takes has a node and a time left in range and a
// caller the log shows escaped, and a file it refuses is told in one line whose control
// bytes are escaped, so that what a board wrote cannot reach a terminal or
// the log raw.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "door/door_log.h"
#include "door/drop_file.h"
#include "fuzz_support.h"

namespace {

using krv::fuzz::require;

constexpr std::string_view kNames[] = {"DOOR32.SYS",   "door32.sys",   "DOOR.SYS",     "door.sys",
                                       "DORINFO1.DEF", "dorinfo7.def", "DORINFO0.DEF", "/bbs/node3/DOOR.SYS"};
constexpr std::int64_t kDay = 24 * 60 * 60;

// The length of the well-formed UTF-8 sequence at `s`, 0 when there is none.
std::size_t utf8_length(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  return n;
}

// A control a terminal acts on: C0, DEL, or C1 as a raw byte or written as UTF-8.
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(s.substr(i));
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) return true;
    if (n == 0 && c <= 0x9F) return true;
    i += n == 0 ? 1 : n;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string_view name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
  const std::string content = in.ConsumeRemainingBytesAsString();

  const krv::DropFileResult result = krv::parse_drop_file(name, content);
  if (const auto* why = std::get_if<std::string>(&result)) {
    require(!why->empty(), "a refusal says why");
    require(!has_control(*why), "a refusal's control bytes are escaped");
    return 0;
  }
  const krv::DropFile& d = std::get<krv::DropFile>(result);
  require(d.node >= 0 && d.node <= 99999, "the node is in range");
  require(d.seconds_left >= 0 && d.seconds_left <= kDay, "the time left is none to a day");
  require(!has_control(krv::in_quotes(d.caller)), "the caller reaches the log with its control bytes escaped");
  if (d.format == krv::DropFile::Format::dorinfo) {
    const char n = name[name.size() - 5];
    require(d.node == n - '0', "DORINFOn.DEF's node is the n of its name");
  }
  const krv::DropFileResult again = krv::parse_drop_file(name, content);
  require(std::holds_alternative<krv::DropFile>(again) && std::get<krv::DropFile>(again).caller == d.caller &&
              std::get<krv::DropFile>(again).node == d.node,
          "the same bytes parse the same");
  return 0;
}
