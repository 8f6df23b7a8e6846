// The ANSI.SYS decoder: whatever a display program writes, the cursor stays
// on the screen (rows 1-25, columns 1-80 or the pending-wrap column 81), and
// the same bytes whole or in pieces leave the same screen, cursor, colours,
// replies and bell.
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/ansi_decoder.h"
#include "fuzz_support.h"

namespace {

using krv::AnsiDecoder;
using krv::TextScreen;
using krv::fuzz::require;

void require_cursor_on_screen(const TextScreen& s) {
  require(s.row() >= 1 && s.row() <= krv::kRows && s.col() >= 1 && s.col() <= krv::kPendingWrap,
          "the cursor stays on the screen");
}

bool same_screen(const TextScreen& a, const TextScreen& b) {
  for (int r = 1; r <= krv::kRows; ++r)
    for (int c = 1; c <= krv::kCols; ++c)
      if (!(a.at(r, c) == b.at(r, c))) return false;
  return a.row() == b.row() && a.col() == b.col();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Where the command starts: anywhere, column 81 included, in any colours.
  const int row = in.ConsumeIntegralInRange(1, krv::kRows);
  const int col = in.ConsumeIntegralInRange(1, krv::kPendingWrap);
  const bool reset = in.ConsumeBool();
  const auto attr = in.ConsumeIntegral<std::uint8_t>();
  const krv::fuzz::Cuts cuts(in);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  TextScreen whole_screen, split_screen;
  whole_screen.set_cursor(row, col);
  split_screen.set_cursor(row, col);
  AnsiDecoder whole(whole_screen), split(split_screen);
  if (reset) {
    whole.reset(attr);
    split.reset(attr);
  }

  whole.feed(bytes);
  require_cursor_on_screen(whole_screen);
  std::string whole_replies = whole.take_replies();
  const bool whole_bell = whole.take_bell();

  std::string split_replies;
  bool split_bell = false;
  for (std::string_view piece : cuts.pieces(bytes)) {
    split.feed(piece);
    require_cursor_on_screen(split_screen);
    split_replies += split.take_replies();
    split_bell = split.take_bell() || split_bell;
  }

  require(same_screen(whole_screen, split_screen), "the same bytes whole or in pieces paint the same screen");
  require(whole.attr() == split.attr(), "the same bytes whole or in pieces leave the same colours");
  require(whole.state() == split.state(), "the same bytes whole or in pieces leave the same state");
  require(whole_replies == split_replies, "the same bytes whole or in pieces give the same replies");
  require(whole_bell == split_bell, "the same bytes whole or in pieces ring the same");

  // A new command starts from any state with the cursor on the screen.
  whole.reset(attr);
  require_cursor_on_screen(whole_screen);
  return 0;
}
