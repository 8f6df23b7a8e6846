// What every fuzz target shares: how a property failure is reported, and how
// an input is cut into the pieces it arrives in.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace krv::fuzz {

// A property does not hold: libFuzzer keeps the input that shows it.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

// Where an input is cut: up to `max_cuts` places the fuzzer chooses, taken
// from the end of the data (FuzzedDataProvider's integers) before the bytes
// themselves are taken from the front.
class Cuts {
 public:
  explicit Cuts(FuzzedDataProvider& in, int max_cuts = 16) {
    for (int n = in.ConsumeIntegralInRange(0, max_cuts); n > 0; --n) at_.push_back(in.ConsumeIntegral<std::uint16_t>());
  }

  // `bytes` in pieces, empty ones included, since a read may return nothing.
  std::vector<std::string_view> pieces(std::string_view bytes) const {
    std::vector<std::size_t> cuts;
    for (std::uint16_t a : at_) cuts.push_back(a % (bytes.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string_view> out;
    std::size_t from = 0;
    for (std::size_t at : cuts) {
      out.push_back(bytes.substr(from, at - from));
      from = at;
    }
    out.push_back(bytes.substr(from));
    return out;
  }

 private:
  std::vector<std::uint16_t> at_;
};

}  // namespace krv::fuzz
