/*
 * Prepares a door directory, builds the options for a session in it, and plays the caller from the
 * menu through the form to the closing lines. The session is set to CP437, so the answers are
 * converted from UTF-8 before they are typed. The steps that drive a session return early on a
 * fatal failure, so callers wrap them in ASSERT_NO_FATAL_FAILURE.
 */
#include "door_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "terminal_oracle.h"

namespace krv::e2e {
namespace {

// `utf8` as a CP437 terminal sends it: each character its CP437 code ('?'
// where CP437 has none).
std::string to_cp437(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: for C3 A9, n is 2, C3 & 1F gives 3, and the
    // loop makes it E9.
    char32_t u = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) u = (u << 6) | (utf8[i + k] & 0x3F);
    const int code = oracle::cp437_code(u);
    out += static_cast<char>(code >= 0 ? code : '?');
    i += n;
  }
  return out;
}

}  // namespace

void DoorDir::drop(const std::string& name, std::string_view content) const {
  const auto p = std::filesystem::path(dir.file(name));
  std::filesystem::create_directories(p.parent_path());
  dir.write(name, content);
}

std::vector<std::string> DoorDir::inbox() const {
  std::vector<std::string> names;
  // With the error code, a missing inbox gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("inbox"), ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string DoorDir::log() const { return dir.exists("krvapp.log") ? dir.read("krvapp.log") : ""; }

SessionOptions door_session(const DoorDir& door, const std::string& drop, std::vector<std::string> more) {
  SessionOptions o = krvapp_options(door.dir.path());
  o.args = {"--door", drop};
  o.args.insert(o.args.end(), more.begin(), more.end());
  o.cp437 = true;
  return o;
}

FormAnswers pixel_kid_cp437(std::string_view enter) {
  std::vector<std::string> typed;
  for (const std::string& a : pixel_kid_answers()) typed.push_back(to_cp437(a));
  FormAnswers f(&kArtistLayout, std::move(typed), {}, std::string(kPixelKidChoice));
  f.enter = std::string(enter);
  return f;
}

void fill_artist(PtySession& s, std::size_t stop, std::string_view enter, std::size_t from) {
  // fill_form takes `from` before `stop`, the reverse of this function's own order.
  ASSERT_NO_FATAL_FAILURE(fill_form(s, pixel_kid_cp437(enter), from, stop));
}

void door_quit(PtySession& s) {
  // Each Enter waits for its screen; on return the door still runs, until the caller sends a key.
  s.send(std::string(xterm::up) + std::string(xterm::enter));
  ASSERT_NO_FATAL_FAILURE(expect_at(s, 23, 23, kEnterPrompt));
  s.send(xterm::enter);
  ASSERT_NO_FATAL_FAILURE(expect_at(s, 1, 1, "KRv APP GENERATOR CODED BY: ZERLIN"));
}

}  // namespace krv::e2e
