#include "door_steps.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_steps.h"

namespace krv::e2e {
namespace {

std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

}  // namespace

std::string door32_sys(int node, std::string_view alias, int minutes, int emulation) {
  return crlf({"2", "7", "38400", "Some Board 1.0", "12", "Real " + std::string(alias), std::string(alias), "20",
               std::to_string(minutes), std::to_string(emulation), std::to_string(node)});
}

std::string door_sys(int node, std::string_view name, int seconds, bool with_alias, std::string_view alias) {
  // clang-format off
  std::vector<std::string> l = {"COM0:", "0", "8", std::to_string(node), "19200", "Y", "Y", "Y", "Y",
                                std::string(name), "Lyon, FR", "555-0100", "555-0101", "PASSWORD", "20", "12",
                                "01/01/99", std::to_string(seconds), std::to_string(seconds / 60), "GR", "25", "Y",
                                "1", "1", "12/31/99", "7", "Z", "0", "0", "0", "9999"};
  // clang-format on
  if (with_alias) {
    for (int i = 32; i <= 52; ++i) l.push_back(i == 36 ? std::string(alias) : "0");
  }
  return crlf(l);
}

std::string dorinfo_def(std::string_view first, std::string_view last, int minutes) {
  return crlf({"Volthaven BBS", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0", std::string(first), std::string(last),
               "Lyon, FR", "1", "20", std::to_string(minutes), "-1"});
}

void DoorDir::drop(const std::string& name, std::string_view content) const {
  const auto p = std::filesystem::path(dir.file(name));
  std::filesystem::create_directories(p.parent_path());
  dir.write(name, content);
}

std::vector<std::string> DoorDir::inbox() const {
  std::vector<std::string> names;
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

const std::vector<std::string>& artist_answers() {
  // clang-format off
  static const std::vector<std::string> a = {
      "  Pixel Kid  ", "Anna Berg", "+41 44 123 45 67", "", "12/03/1977", "Switzerland", "Z\x81rich", "Central",
      "ZH", "AR", "\"Fire, Ice\"", "none", "4", "   6",  //
      "hello", "", "\"quoted, with commas\"", " bye ", "", "", "last"};
  // clang-format on
  return a;
}

std::string artist_fixture() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "expected" / "artist.app", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string artist_lines(std::size_t n) {
  const std::string text = artist_fixture();
  std::size_t end = 0;
  for (std::size_t i = 0; i < n; ++i) end = text.find("\r\n", end) + 2;
  return text.substr(0, end);
}

void wait_at(PtySession& s, int row, int col, std::string_view text, std::chrono::milliseconds timeout) {
  const bool seen = s.wait_for(
      [&](const Screen& sc) { return sc.row_text(row).substr(static_cast<std::size_t>(col - 1), text.size()) == text; },
      timeout);
  ASSERT_TRUE(seen) << "no \"" << text << "\" at " << row << "," << col << "\n" << s.screen().dump();
}

void door_wait_menu(PtySession& s) {
  ASSERT_TRUE(s.wait_for([](const Screen& sc) {
    return sc.row_text(10).substr(59, 6) == "artist" && sc.row_text(14).substr(57, 11) == "quit to dos" &&
           !sc.contains(kEnterPrompt) && !sc.cursor().visible;
  })) << s.screen().dump();
}

void door_to_menu(PtySession& s, std::string_view enter) {
  ASSERT_NO_FATAL_FAILURE(wait_at(s, 16, 25, kEnterPrompt));
  s.send(enter);
  ASSERT_NO_FATAL_FAILURE(door_wait_menu(s));
}

void fill_artist(PtySession& s, std::size_t stop, std::string_view enter, std::size_t from) {
  static const int kCols1[] = {9, 13, 22, 21, 17, 11, 20, 10, 8, 12, 15, 18, 21, 17};
  if (from == 0) {
    s.send("\r");
    ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.row_text(5).find("page 1 of 2") != std::string::npos; }))
        << s.screen().dump();
  }
  const auto& answers = artist_answers();
  for (std::size_t i = from; i < answers.size(); ++i) {
    if (i == kArtistPage1) {
      ASSERT_TRUE(s.wait_for([](const Screen& sc) {
        return sc.row_text(5).find("page 2 of 2") != std::string::npos && !sc.cursor().visible;
      })) << s.screen().dump();
      s.send("3");
    }
    const int row = i < kArtistPage1 ? 10 + static_cast<int>(i) : 17 + static_cast<int>(i - kArtistPage1);
    const int col = i < kArtistPage1 ? kCols1[i] : 2;
    ASSERT_TRUE(s.wait_for([&](const Screen& sc) {
      const CursorState c = sc.cursor();
      return c.visible && c.row == row && c.col == col;
    })) << "no field at "
        << row << "," << col << "\n"
        << s.screen().dump();
    if (i == stop) return;
    s.send(answers[i] + std::string(enter));
  }
  ASSERT_NO_FATAL_FAILURE(door_wait_menu(s));
}

void door_quit(PtySession& s) {
  s.send(std::string(xterm::up) + "\r");
  ASSERT_NO_FATAL_FAILURE(wait_at(s, 23, 23, kEnterPrompt));
  s.send("\r");
  ASSERT_NO_FATAL_FAILURE(wait_at(s, 1, 1, "KRv APP GENERATOR CODED BY: ZERLIN"));
}

}  // namespace krv::e2e
