#include "terminal/term_names.h"

#include <algorithm>
#include <array>

namespace krv {
namespace {
constexpr std::array<std::string_view, 5> kBbsTerms = {"syncterm", "ansi-bbs", "pc3", "ansi", "pcansi"};
}  // namespace

// A telnet terminal-type exchange may deliver the name in capitals ("ANSI",
// "SYNCTERM"): names are compared without regard to case.
bool term_in_family(std::string_view term, std::string_view family) {
  if (term.size() < family.size()) return false;
  for (std::size_t i = 0; i < family.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(term[i]) != lower(family[i])) return false;
  }
  return term.size() == family.size() || term[family.size()] == '-' || term[family.size()] == '.';
}

bool is_bbs_term(std::string_view term) {
  return std::any_of(kBbsTerms.begin(), kBbsTerms.end(), [&](std::string_view t) { return term_in_family(term, t); });
}

bool is_st_term(std::string_view term) { return term_in_family(term, "st"); }

}  // namespace krv
