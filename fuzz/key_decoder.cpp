// The key decoder, for every kind of terminal the program tells apart: bytes
// fed whole or in pieces at the same moment give the same keys, every key is
// a PC key (one character, or NUL and a code), and after a long quiet nothing
// is left undecided.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "terminal/key_decoder.h"

namespace {

using krv::KeyDecoder;
using krv::KeyString;
using krv::fuzz::require;

// One TERM of each family options_for tells apart, and some it does not.
constexpr std::string_view kTerms[] = {
    "xterm-256color",
    "xterm",
    "screen.xterm-256color",
    "tmux-256color",
    "linux",
    "rxvt-unicode-256color",
    "putty",
    "putty-256color",
    "syncterm",
    "ansi-bbs",
    "pc3",
    "ansi",
    "pcansi-25",
    "vt100",
    "dumb",
    "",
};

constexpr std::int64_t kNow = 1'000'000;
// Far past every deadline the decoder can set.
constexpr std::int64_t kLongAfter = kNow + 3'600'000;

void take_keys(KeyDecoder& d, std::vector<KeyString>& keys) {
  while (d.has_key()) keys.push_back(d.pop_key());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string_view term = kTerms[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTerms) - 1)];
  const bool locale_utf8 = in.ConsumeBool();
  const krv::fuzz::Cuts cuts(in);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const KeyDecoder::Options options = KeyDecoder::options_for(term, locale_utf8);

  KeyDecoder whole(options);
  std::vector<KeyString> whole_keys;
  whole.feed(bytes, kNow);
  take_keys(whole, whole_keys);
  whole.advance(kLongAfter);
  take_keys(whole, whole_keys);

  // The caller takes the keys between reads, as the console does.
  KeyDecoder split(options);
  std::vector<KeyString> split_keys;
  for (std::string_view piece : cuts.pieces(bytes)) {
    split.feed(piece, kNow);
    take_keys(split, split_keys);
  }
  split.advance(kLongAfter);
  take_keys(split, split_keys);

  require(whole_keys == split_keys, "the same bytes whole or in pieces give the same keys");
  require(!whole.deadline() && !split.deadline(), "nothing is undecided after a long quiet");
  for (const KeyString& k : whole_keys) {
    require(k.size() == 1 || (k.size() == 2 && k[0] == '\0'), "a key is one character or NUL and a code");
  }
  return 0;
}
