#include "app_steps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "dos/ansi_decoder.h"

namespace krv::e2e {
namespace {

SessionOptions options_for(const AppDir& dir, std::map<std::string, std::optional<std::string>> env,
                           const std::function<void(SessionOptions&)>& adjust) {
  SessionOptions o = krvapp_options(dir.path());
  for (auto& [k, v] : env) o.env[k] = v;
  if (adjust) adjust(o);
  return o;
}

const AppDir& prepared(const AppDir& dir, const std::function<void(AppDir&)>& prepare) {
  if (prepare) prepare(const_cast<AppDir&>(dir));
  return dir;
}

}  // namespace

AppRun::AppRun(const std::function<void(AppDir&)>& prepare, std::map<std::string, std::optional<std::string>> env,
               const std::function<void(SessionOptions&)>& adjust)
    : dir(), session(options_for(prepared(dir, prepare), std::move(env), adjust)) {}

void AppRun::expect_at(int row, int col, std::string_view text) {
  const bool seen = session.wait_for([&](const Screen& s) {
    return s.row_text(row).substr(static_cast<std::size_t>(col - 1), text.size()) == text;
  });
  ASSERT_TRUE(seen) << "no \"" << text << "\" at " << row << "," << col << "\n" << session.screen().dump();
}

void AppRun::wait_intro() { expect_at(16, 25, kEnterPrompt); }

void AppRun::wait_menu() {
  // The visible cursor shows while MENUSCR.EXE runs and hides once the menu
  // polls: a Ctrl+Break before that would be the display program's.
  ASSERT_TRUE(session.wait_for([](const Screen& s) {
    return s.row_text(10).substr(59, 6) == "artist" && s.row_text(14).substr(57, 11) == "quit to dos" &&
           !s.contains(kEnterPrompt) && !s.cursor().visible;
  })) << session.screen().dump();
}

void AppRun::to_menu() {
  wait_intro();
  session.send(xterm::enter);
  wait_menu();
}

void AppRun::choose(int downs) {
  std::string keys;
  for (int i = 0; i < downs; ++i) keys += xterm::down;
  keys += xterm::enter;
  session.send(keys);
}

void AppRun::answer(std::string_view text) {
  const int row = session.screen().cursor().row;
  session.send(text);
  session.send(xterm::enter);
  ASSERT_TRUE(session.wait_for([&](const Screen& s) { return s.cursor().row != row; }))
      << "the answer \"" << text << "\" was not taken\n"
      << session.screen().dump();
}

int AppRun::wait_end() {
  const auto status = session.wait_exit();
  EXPECT_TRUE(status.has_value()) << "the program did not end\n" << session.screen().dump();
  return status.value_or(-1);
}

const FormLayout kArtistLayout{0, 21, {}, 17};
const FormLayout kCoderLayout{1, 20, {{10, 20}, {11, 18}, {12, 45}, {13, 43}, {14, 45}, {15, 36}}, 17};
const FormLayout kMusicianLayout{2, 22, {{15, 11}}, 17};
const FormLayout kDistroLayout{3, 21, {{10, 24}, {11, 36}, {12, 31}, {13, 23}, {14, 18}, {15, 19}, {16, 7}}, 18};

std::vector<Pos> fields(const FormLayout& l) {
  std::vector<Pos> f = {{10, 9},  {11, 13}, {12, 22}, {13, 21}, {14, 17}, {15, 11}, {16, 20},
                        {17, 10}, {18, 8},  {19, 12}, {20, 15}, {21, 18}, {22, l.row22_col}, {23, 17}};
  f.insert(f.end(), l.page2.begin(), l.page2.end());
  for (int row = l.other_row; row <= 23; ++row) f.push_back({row, 2});
  return f;
}

void wait_field(AppRun& run, Pos p) {
  ASSERT_TRUE(run.session.wait_for([&](const Screen& s) {
    const CursorState c = s.cursor();
    return c.visible && c.row == p.row && c.col == p.col;
  })) << "no field at " << p.row << "," << p.col << "\n"
      << run.session.screen().dump();
}

namespace {
void wait_page(AppRun& run, std::string_view page) {
  ASSERT_TRUE(run.session.wait_for([&](const Screen& s) { return s.row_text(5).find(page) != std::string::npos; }))
      << "no \"" << page << "\"\n"
      << run.session.screen().dump();
}
}  // namespace

void fill_form(AppRun& run, const FormAnswers& f, std::size_t stop_at, bool then_menu) {
  const std::vector<Pos> at = fields(*f.layout);
  ASSERT_EQ(f.answers.size(), at.size());
  run.choose(f.layout->downs);
  ASSERT_NO_FATAL_FAILURE(wait_page(run, "page 1 of 2"));
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (i == kPage1) {
      ASSERT_NO_FATAL_FAILURE(wait_page(run, "page 2 of 2"));
      if (f.layout->page2.empty() && f.choice_ahead.empty()) {
        // The choice poll has begun once the picture's program has ended and
        // hidden its cursor; a break while that program runs is its own.
        ASSERT_TRUE(run.session.wait_for([](const Screen& s) { return !s.cursor().visible; }))
            << run.session.screen().dump();
        if (i == stop_at) return;
        run.session.send(f.choice);
      }
    }
    Pos p = at[i];
    ASSERT_NO_FATAL_FAILURE(wait_field(run, p));
    if (i == stop_at) return;
    if (i == f.refusal.field) {
      run.session.send(f.refusal.keys + std::string(xterm::enter));
      ASSERT_NO_FATAL_FAILURE(run.expect_at(p.row + 2, 1, "Redo from start"));
      p = {p.row + 3, 1};
      ASSERT_NO_FATAL_FAILURE(wait_field(run, p));
    }
    if (i == kPage1 - 1) {
      run.session.send(f.answers[i] + std::string(xterm::enter) + f.choice_ahead);
    } else {
      ASSERT_NO_FATAL_FAILURE(run.answer(f.answers[i]));
    }
  }
  if (then_menu) {
    ASSERT_NO_FATAL_FAILURE(run.wait_menu());
  }
}

void expect_screen(PtySession& s, const TextScreen& want, int first_row, int last_row) {
  s.wait_for([&](const Screen& now) { return differences(now, want, first_row, last_row).empty(); });
  const std::string diff = differences(s.screen(), want, first_row, last_row);
  ASSERT_TRUE(diff.empty()) << diff;
}

TextScreen picture(std::string_view name) {
  const std::string path = std::string(KRV_SCREENS_DIR) + "/" + std::string(name) + ".ans";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "no picture " << path;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The display program shows what comes before the end-of-file mark and the SAUCE record.
  bytes = bytes.substr(0, bytes.find('\x1a'));
  TextScreen screen;
  AnsiDecoder decoder(screen);
  decoder.reset(screen.attr());
  decoder.feed(bytes);
  return screen;
}

std::string differences(const Screen& screen, const TextScreen& expected, int first_row, int last_row) {
  std::ostringstream out;
  int shown = 0;
  for (int r = first_row; r <= last_row; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const ScreenCell got = screen.cell(r, c);
      const Cell want = expected.at(r, c);
      const bool blank = want.ch == ' ' || want.ch == 0 || want.ch == 0xFF;
      // A blank shows no foreground: only its background can be seen.
      const bool same = got.ch == want.ch && got.bg == attr_bg(want.attr) && got.blink == attr_blink(want.attr) &&
                        (blank || got.fg == attr_fg(want.attr));
      if (!same && shown++ < 10) {
        out << r << "," << c << ": shows " << int(got.ch) << " " << got.fg << "/" << got.bg << ", wants "
            << int(want.ch) << " " << attr_fg(want.attr) << "/" << attr_bg(want.attr) << "\n";
      }
    }
  }
  if (shown > 0) out << shown << " cells differ\n" << screen.dump();
  return out.str();
}

}  // namespace krv::e2e
