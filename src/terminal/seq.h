// A few escape sequences, built on the stack: the view makes hundreds of
// them per picture, and a heap string each cost more than the rest of the
// render.
#pragma once

#include <array>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace krv {

class Seq {
 public:
  static constexpr std::size_t capacity = 64;  // a truecolor SGR with every parameter takes 39

  Seq() = default;
  Seq(std::string_view s) { *this += s; }  // implicit: a literal is a Seq

  Seq& operator+=(std::string_view s) {
    assert(size_ + s.size() <= capacity);
    for (const char c : s)
      if (size_ < capacity) bytes_[size_++] = c;
    return *this;
  }
  Seq& operator+=(char c) { return *this += std::string_view(&c, 1); }
  // The number in decimal.
  Seq& add(int n) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return *this += std::string_view(digits, static_cast<std::size_t>(end - digits));
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {bytes_.data(), size_}; }
  operator std::string_view() const { return view(); }
  bool operator==(const Seq& other) const { return view() == other.view(); }

 private:
  std::array<char, capacity> bytes_;
  std::uint8_t size_ = 0;
};

}  // namespace krv
