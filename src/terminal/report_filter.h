// The terminal's answers to the program's own queries, taken out of what the
// terminal sends before anything else reads it, the key decoder or a running
// command. The one query is the cursor shape the Console asks for at start
// (DECRQSS for DECSCUSR), whose answer is ESC P 1 $ r N SP q ESC \.
//
// A pure object, like the KeyDecoder: bytes and the time in, bytes out.
// The start of an answer (ESC P 1 $ r ...) is held till its rest comes; held
// wait_ms with nothing more, it was typed (Esc, then P...) and goes on as it
// came. A trailing ESC is held too, for the lone-ESC gap, as an answer may be
// split right after it; by then the key decoder would take it for Esc anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace krv {

class ReportFilter {
 public:
  // How long the start of an answer waits for its rest.
  static constexpr std::int64_t wait_ms = 500;

  // `lone_esc_ms`: how long a trailing ESC is held (the key decoder's gap).
  explicit ReportFilter(std::int64_t lone_esc_ms) : lone_esc_ms_(lone_esc_ms) {}

  // Bytes read at now_ms: what is no answer, in order; a begun answer (or
  // an ESC) at their end is held.
  std::string feed(std::string_view bytes, std::int64_t now_ms);

  // What comes out of the filter once time has passed: bytes that were held,
  // with the time they came.
  struct Released {
    std::string bytes;
    std::int64_t at = 0;
  };
  // The input was seen empty at now_ms: held bytes whose wait is over go on.
  Released advance(std::int64_t now_ms);
  // When advance() must be called; nullopt when nothing is held.
  std::optional<std::int64_t> deadline() const;

  // The cursor shape (DECSCUSR 0-6) the terminal reported, once it has.
  std::optional<int> cursor_shape() const { return cursor_shape_; }

 private:
  std::int64_t lone_esc_ms_;
  std::string held_;
  std::int64_t held_at_ = 0;
  std::optional<int> cursor_shape_;
};

}  // namespace krv
