// The interpreter's command-line parser and the DOS wildcard match.
//
// Parser: no word is empty, no word or redirection name holds a blank or a
// redirection sign, no character of the line other than blanks and the
// redirection signs is lost or made up, tabs are blanks, and a command written
// back as a line parses to itself.
// Match: dos_match agrees with a matcher written here from the rules alone
// ("?" one character, "*" any run, ASCII letters without regard to case), for
// every pattern and every name, whatever characters they hold.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/names.h"
#include "fuzz_support.h"
#include "krvcmd.h"

namespace {

using krv::cmd::Command;
using krv::cmd::Redirection;
using krv::fuzz::require;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string written_back(const Command& c) {
  std::string line;
  for (const auto& w : c.words) line += w + " ";
  for (const auto& r : c.redirections) {
    line += r.kind == Redirection::Kind::input ? "< " : r.kind == Redirection::Kind::output ? "> " : ">> ";
    line += r.file + " ";
  }
  return line;
}

void check_parse(std::string_view line) {
  const Command c = krv::cmd::parse_command_line(line);
  std::string kept;
  for (const auto& w : c.words) {
    require(!w.empty(), "no word is empty");
    require(std::none_of(w.begin(), w.end(), [](char ch) { return is_blank(ch) || ch == '<' || ch == '>'; }),
            "a word holds no blank and no redirection sign");
    kept += w;
  }
  for (const auto& r : c.redirections) {
    require(std::none_of(r.file.begin(), r.file.end(), [](char ch) { return is_blank(ch) || ch == '<' || ch == '>'; }),
            "a redirection's name holds no blank and no redirection sign");
    kept += r.file;
  }
  std::string expected;
  for (char ch : line)
    if (!is_blank(ch) && ch != '<' && ch != '>') expected += ch;
  std::sort(kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  require(kept == expected, "every character but blanks and redirection signs is kept, once");

  std::string spaced(line);
  std::replace(spaced.begin(), spaced.end(), '\t', ' ');
  require(krv::cmd::parse_command_line(spaced) == c, "a tab is a blank");
  require(krv::cmd::parse_command_line(written_back(c)) == c, "a command written back parses to itself");
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether name[n..] matches pattern[p..]: "*" takes nothing or one more
// character; "?" takes any one; anything else is itself, ASCII letters in
// either case. Each (p, n) is worked out once, so many stars stay cheap.
class ReferenceMatch {
 public:
  ReferenceMatch(std::string_view pattern, std::string_view name)
      : pattern_(pattern), name_(name), memo_((pattern.size() + 1) * (name.size() + 1), kUnknown) {}
  bool operator()() { return match(0, 0); }

 private:
  static constexpr signed char kUnknown = -1;
  bool match(std::size_t p, std::size_t n) {
    signed char& m = memo_[p * (name_.size() + 1) + n];
    if (m == kUnknown) m = work_out(p, n);
    return m != 0;
  }
  bool work_out(std::size_t p, std::size_t n) {
    if (p == pattern_.size()) return n == name_.size();
    if (pattern_[p] == '*') return match(p + 1, n) || (n < name_.size() && match(p, n + 1));
    if (n == name_.size()) return false;
    if (pattern_[p] != '?' && lower(pattern_[p]) != lower(name_[n])) return false;
    return match(p + 1, n + 1);
  }
  std::string_view pattern_, name_;
  std::vector<signed char> memo_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check_parse(line);

  // The same bytes as a pattern and a name: the pattern up to the first NUL
  // (names never hold one, but the match is checked for them too).
  const std::size_t nul = line.find('\0');
  const std::string_view pattern = line.substr(0, nul);
  const std::string_view name = nul == std::string_view::npos ? std::string_view() : line.substr(nul + 1);
  require(krv::dos_match(pattern, name) == ReferenceMatch(pattern, name)(),
          "dos_match agrees with the DOS rules: ? is one character, * any run, letters in either case");
  return 0;
}
