#include "terminal/report_filter.h"

#include <utility>

namespace krv {
namespace {

// Whether `bytes` begin with a cursor-shape answer: its length, with the
// shape in `shape` (-1 when the terminal reported nothing usable); 0 while
// they are only the start of one, as far as they go (ESC P at least);
// nullopt when they are none.
std::optional<std::size_t> answer_at(std::string_view bytes, int& shape) {
  // ESC P, "1" (valid; some terminals send "0" for it), "$r", the setting, ESC \.
  constexpr std::string_view kHead = "\x1bP?$r";
  constexpr std::size_t kMax = 32;
  for (std::size_t i = 0; i < kHead.size(); ++i) {
    if (i == bytes.size()) return i >= 2 ? std::optional<std::size_t>(0) : std::nullopt;
    const char c = bytes[i];
    if (kHead[i] == '?' ? (c != '0' && c != '1') : c != kHead[i]) return std::nullopt;
  }
  const std::size_t end = bytes.find("\x1b\\", kHead.size());
  if (end == std::string_view::npos) {
    if (bytes.size() >= kMax || bytes.find('\x1b', kHead.size()) < bytes.size() - 1) return std::nullopt;
    return 0;
  }
  if (end + 2 > kMax) return std::nullopt;
  const std::string_view setting = bytes.substr(kHead.size(), end - kHead.size());
  shape = -1;
  if (setting.size() == 3 && setting[0] >= '0' && setting[0] <= '6' && setting.substr(1) == " q") {
    shape = setting[0] - '0';
  }
  return end + 2;
}

}  // namespace

std::string ReportFilter::feed(std::string_view bytes, std::int64_t now_ms) {
  if (bytes.empty()) return {};
  std::string out = std::exchange(held_, std::string());
  out += bytes;
  held_at_ = now_ms;
  for (std::size_t at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b', at)) {
    if (at + 1 == out.size()) {
      held_.assign(1, '\x1b');
      out.pop_back();
      break;
    }
    int shape = -1;
    const auto answer = answer_at(std::string_view(out).substr(at), shape);
    if (!answer) {
      ++at;
    } else if (*answer == 0) {
      held_ = out.substr(at);
      out.erase(at);
    } else {
      if (shape >= 0) cursor_shape_ = shape;
      out.erase(at, *answer);
    }
  }
  return out;
}

std::optional<std::int64_t> ReportFilter::deadline() const {
  if (held_.empty()) return std::nullopt;
  return held_at_ + (held_.size() == 1 ? lone_esc_ms_ : wait_ms);
}

ReportFilter::Released ReportFilter::advance(std::int64_t now_ms) {
  const auto due = deadline();
  if (!due || now_ms < *due) return {};
  return {std::exchange(held_, std::string()), held_at_};
}

}  // namespace krv
