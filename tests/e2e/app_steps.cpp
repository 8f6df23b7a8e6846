/*
 * Drives the application through a pseudo-terminal session and checks what it shows, writes and
 * leaves behind. AppRun prepares a directory, builds a session on it and forwards to free
 * functions that also work on a bare PtySession. Steps wait for text or a cursor state before the
 * next keys go out, and fill_form chains such steps through a whole form. The remaining functions
 * build expected lines, files and pictures, and compare them with the session. A failed ASSERT
 * leaves only the function it stands in, so a caller that must stop as well wraps the call in
 * ASSERT_NO_FATAL_FAILURE.
 */
#include "app_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "dos/ansi_decoder.h"

namespace krv::e2e {
namespace {

// The entries of env replace or add to the defaults one by one, and adjust runs last, so it has
// the final word on every option.
SessionOptions options_for(const AppDir& dir, std::map<std::string, std::optional<std::string>> env,
                           const std::function<void(SessionOptions&)>& adjust) {
  SessionOptions o = krvapp_options(dir.path());
  for (auto& [k, v] : env) o.env[k] = v;
  if (adjust) adjust(o);
  return o;
}

// Returns its argument so that the work fits in a member initializer: prepare runs after the
// directory exists and before the session is constructed from its path.
const AppDir& prepared(const AppDir& dir, const std::function<void(AppDir&)>& prepare) {
  if (prepare) prepare(const_cast<AppDir&>(dir));
  return dir;
}

}  // namespace

// Members are initialised in the order of their declaration, whatever the order here, so dir has
// to be declared before session.
AppRun::AppRun(const std::function<void(AppDir&)>& prepare, std::map<std::string, std::optional<std::string>> env,
               const std::function<void(SessionOptions&)>& adjust)
    : dir(), session(options_for(prepared(dir, prepare), std::move(env), adjust)) {}

// The e2e:: qualifier is needed in these forwarders: inside the class the member of the same name
// hides the free function.
void AppRun::expect_at(int row, int col, std::string_view text) { e2e::expect_at(session, row, col, text); }
void AppRun::wait_intro() { e2e::wait_intro(session); }
void AppRun::wait_menu() { e2e::wait_menu(session); }
void AppRun::to_menu() { e2e::to_menu(session); }
void AppRun::choose(int downs) { e2e::choose(session, downs); }
void AppRun::answer(std::string_view text) { e2e::answer(session, text); }

// ASSERT cannot be used in a function that returns a value, so a run that does not end records a
// failure and yields -1 as its status.
int AppRun::wait_end() {
  const auto status = session.wait_exit();
  EXPECT_TRUE(status.has_value()) << "the program did not end\n" << session.screen().dump();
  return status.value_or(-1);
}

// Waits for the text instead of looking once, so it may be called before the program has drawn it.
// Row and column count from 1, and the text must start exactly at that column.
void expect_at(PtySession& s, int row, int col, std::string_view text) {
  const bool seen = s.wait_for([&](const Screen& sc) {
    return sc.row_text(row).substr(static_cast<std::size_t>(col - 1), text.size()) == text;
  });
  ASSERT_TRUE(seen) << "no \"" << text << "\" at " << row << "," << col << "\n" << s.screen().dump();
}

void wait_intro(PtySession& s) { expect_at(s, 16, 25, kEnterPrompt); }

void wait_menu(PtySession& s) {
  // The visible cursor shows while MENUSCR.EXE runs and hides once the menu
  // polls: a Ctrl+Break before that would be the display program's.
  ASSERT_TRUE(s.wait_for([](const Screen& sc) {
    // Offsets count from 0, so "artist" is looked for from column 60 and "quit to dos" from column
    // 58. The prompt must be gone too, which tells a finished menu from one still being drawn over
    // the intro.
    return sc.row_text(10).substr(59, 6) == "artist" && sc.row_text(14).substr(57, 11) == "quit to dos" &&
           !sc.contains(kEnterPrompt) && !sc.cursor().visible;
  })) << s.screen().dump();
}

void to_menu(PtySession& s, std::string_view enter) {
  ASSERT_NO_FATAL_FAILURE(wait_intro(s));
  s.send(enter);
  ASSERT_NO_FATAL_FAILURE(wait_menu(s));
}

// Sends all keys in one go and waits for nothing: 2 gives down, down, Enter, and 0 takes the entry
// already selected. The caller waits for whatever the choice brings up.
void choose(PtySession& s, int downs) {
  std::string keys;
  for (int i = 0; i < downs; ++i) keys += xterm::down;
  keys += xterm::enter;
  s.send(keys);
}

void answer(PtySession& s, std::string_view text, std::string_view enter) {
  // Enter is taken when the cursor leaves the field's row, or hides: after
  // the last field of a page the next picture may leave the cursor on that
  // very row, and its cursor moves and cells can come in one read.
  const int row = s.screen().cursor().row;
  // The row was noted before this send, since afterwards the cursor may already have moved on. The
  // cursor must therefore be in the field when answer is called.
  s.send(text);
  s.send(enter);
  ASSERT_TRUE(s.wait_for([&](const Screen& sc) { return sc.cursor().row != row || !sc.cursor().visible; }))
      << "the answer \"" << text << "\" was not taken\n"
      << s.screen().dump();
}

// In order: the presses of down that reach the form in the menu, the column of the field on row
// 22, the second page's own fields, and the first row of its free lines. Those lines run to row
// 23, so the artist form has 14 + 0 + 7 = 21 fields and the coder form 14 + 6 + 7 = 27.
const FormLayout kArtistLayout{0, 21, {}, 17};
const FormLayout kCoderLayout{1, 20, {{10, 20}, {11, 18}, {12, 45}, {13, 43}, {14, 45}, {15, 36}}, 17};
const FormLayout kMusicianLayout{2, 22, {{15, 11}}, 17};
const FormLayout kDistroLayout{3, 21, {{10, 24}, {11, 36}, {12, 31}, {13, 23}, {14, 18}, {15, 19}, {16, 7}}, 18};

// Field positions in the order the program asks for them, which is also the order of
// FormAnswers::answers: the 14 of page one, the second page's own, then the free lines at column
// 2.
std::vector<Pos> fields(const FormLayout& l) {
  // clang-format off
  std::vector<Pos> f = {{10, 9},  {11, 13}, {12, 22}, {13, 21}, {14, 17}, {15, 11}, {16, 20},
                        {17, 10}, {18, 8},  {19, 12}, {20, 15}, {21, 18}, {22, l.row22_col}, {23, 17}};
  // clang-format on
  f.insert(f.end(), l.page2.begin(), l.page2.end());
  for (int row = l.other_row; row <= 23; ++row) f.push_back({row, 2});
  return f;
}

void wait_field(AppRun& run, Pos p) { wait_field(run.session, p); }

// A visible cursor at exactly this position is the sign that the program is reading the field;
// text on the screen alone would not show that.
void wait_field(PtySession& s, Pos p) {
  ASSERT_TRUE(s.wait_for([&](const Screen& sc) {
    const CursorState c = sc.cursor();
    return c.visible && c.row == p.row && c.col == p.col;
  })) << "no field at "
      << p.row << "," << p.col << "\n"
      << s.screen().dump();
}

namespace {
void wait_page(PtySession& s, std::string_view page) {
  ASSERT_TRUE(s.wait_for([&](const Screen& sc) { return sc.row_text(5).find(page) != std::string::npos; }))
      << "no \"" << page << "\"\n"
      << s.screen().dump();
}
}  // namespace

void fill_form(AppRun& run, const FormAnswers& f, std::size_t stop_at, ThenWait then) {
  fill_form(run.session, f, 0, stop_at, then);
}

// Answers fields from index `from` up to but not including `stop_at`, which is left waiting with
// nothing typed. A `from` other than 0 resumes a form that is already open, so neither the menu
// choice nor the wait for page one is repeated. A stop_at past the last field fills the whole
// form.
void fill_form(PtySession& s, const FormAnswers& f, std::size_t from, std::size_t stop_at, ThenWait then) {
  const std::vector<Pos> at = fields(*f.layout);
  ASSERT_EQ(f.answers.size(), at.size());
  if (from == 0) {
    choose(s, f.layout->downs);
    ASSERT_NO_FATAL_FAILURE(wait_page(s, "page 1 of 2"));
  }
  for (std::size_t i = from; i < at.size(); ++i) {
    if (i == kPage1) {
      ASSERT_NO_FATAL_FAILURE(wait_page(s, "page 2 of 2"));
      if (f.layout->page2.empty() && f.choice_ahead.empty()) {
        // The choice poll has begun once the picture's program has ended and
        // hidden its cursor; a break while that program runs is its own.
        ASSERT_TRUE(s.wait_for([](const Screen& sc) { return !sc.cursor().visible; })) << s.screen().dump();
        // On a form with a choice, stopping at kPage1 means stopping at the choice, before its key
        // is sent. Resuming from kPage1 passes through here again and sends it.
        if (i == stop_at) return;
        s.send(f.choice);
      }
    }
    Pos p = at[i];
    ASSERT_NO_FATAL_FAILURE(wait_field(s, p));
    if (i == stop_at) return;
    // A refused entry is reported two rows below the field and asked for again at column 1 of the
    // row after that: for the field at 10,9 the message is on row 12 and the new field at 13,1.
    // The proper answer then goes there.
    if (i == f.refusal.field) {
      s.send(f.refusal.keys + f.enter);
      ASSERT_NO_FATAL_FAILURE(expect_at(s, p.row + 2, 1, "Redo from start"));
      p = {p.row + 3, 1};
      ASSERT_NO_FATAL_FAILURE(wait_field(s, p));
    }
    // The last answer of page one goes out in one send with any choice typed ahead, so that the
    // choice is already waiting when page two comes up. It needs no wait of its own, because the
    // next round waits for page two.
    if (i == kPage1 - 1) {
      s.send(f.answers[i] + f.enter + f.choice_ahead);
    } else {
      ASSERT_NO_FATAL_FAILURE(answer(s, f.answers[i], f.enter));
    }
  }
  if (then == ThenWait::for_menu) {
    ASSERT_NO_FATAL_FAILURE(wait_menu(s));
  }
}

FormAnswers artist_form(const ArtistAnswers& a) {
  FormAnswers f(&kArtistLayout, {a.personal.begin(), a.personal.end()}, {}, "", a.choice);
  f.answers.insert(f.answers.end(), a.other.begin(), a.other.end());
  return f;
}

// The lines the application should have written after `answered` answers, for runs that break off
// midway. The choice counts as the 15th answer, so the first free line is the 16th. The address
// line needs answers 6 to 9: with 8 given there are five lines, with 9 there are six.
std::vector<std::string> artist_lines(const ArtistAnswers& a, std::size_t answered) {
  const auto& p = a.personal;
  const std::string& h = p[0];
  // Each line with the number of answers given once it is written.
  std::vector<std::pair<std::size_t, std::string>> written = {
      {1, "Artist App For " + h},
      {2, h + "'s Real Name is: " + p[1]},
      {3, h + "'s Voice Phone Number is: " + p[2]},
      {4, h + "'s Data Phone Number is: " + p[3]},
      {5, h + "'s Was Born on : " + p[4]},
      {9, h + " is Living in: The " + p[7] + " Region , " + p[8] + ", " + p[6] + ", " + p[5]},
      {10, h + " Wants His Initials to Be: " + p[9]},
      {11, h + "'s Past Affils Are: " + p[10]},
      {12, h + "'s Current Affils Are: " + p[11]},
      {13, h + " Drew For: " + p[12] + " Years"},
      {14, h + " Has Been BBSin' For: " + p[13] + " Years"},
      {15, h + " Has Chose ANSi"},
      {16, "Other Info..."},
  };
  // The first free line shares the count 16 with the "Other Info..." heading and follows it, as
  // the list keeps its order; the seventh has 22.
  for (std::size_t i = 0; i < a.other.size(); ++i) written.push_back({16 + i, a.other[i]});
  std::vector<std::string> lines;
  for (const auto& [after, line] : written) {
    if (after <= answered) lines.push_back(line);
  }
  return lines;
}

// Every line gets its CR LF, the last one included; no lines give an empty string.
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) {
    all += l;
    all += "\r\n";
  }
  return all;
}

// Looks beside this source file, by the path it was compiled under, so the sources must still be
// there at run time. Binary mode keeps CR LF intact for exact comparison.
std::string expected_file(const std::string& name) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "expected" / name, std::ios::binary);
  EXPECT_TRUE(in) << "no expected/" << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the line ends: two lines of "a\r\nb\r\nc\r\n" end at offset 6, giving "a\r\nb\r\n". Text
// with fewer complete lines comes back whole, and 0 gives an empty string.
std::string first_lines(const std::string& text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = text.find("\r\n", end);
    if (at == std::string::npos) return text;
    end = at + 2;
  }
  return text.substr(0, end);
}

// One raw answer for each of the artist form's 21 fields, 14 for page one and 7 free lines. They
// include outer spaces, empty answers, quotes with commas and a letter outside ASCII.
const std::vector<std::string>& pixel_kid_answers() {
  // clang-format off
  static const std::vector<std::string> answers = {
      "  Pixel Kid  ", "Anna Berg", "+41 44 123 45 67", "", "12/03/1977", "Switzerland", "Z\u00fcrich", "Central", "ZH",
      "AR", "\"Fire, Ice\"", "none", "4", "   6",  //
      "hello", "", "\"quoted, with commas\"", " bye ", "", "", "last"};
  // clang-format on
  return answers;
}

std::string pixel_kid_app(std::size_t lines) { return first_lines(expected_file("artist.app"), lines); }

// Compares only the flags and control characters listed here with those of an untouched terminal;
// another mode needs its own entry to be checked.
void expect_modes_as_found(const PtySession& s, const struct termios& fresh) {
  const struct termios now = s.modes();
  const struct {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bit;
  } flags[] = {
      {"ICANON", &termios::c_lflag, ICANON}, {"ECHO", &termios::c_lflag, ECHO},   {"ISIG", &termios::c_lflag, ISIG},
      {"IEXTEN", &termios::c_lflag, IEXTEN}, {"ICRNL", &termios::c_iflag, ICRNL}, {"IXON", &termios::c_iflag, IXON},
      {"OPOST", &termios::c_oflag, OPOST},
  };
  for (const auto& f : flags) EXPECT_EQ(now.*f.field & f.bit, fresh.*f.field & f.bit) << f.name;
  for (auto [name, cc] : {std::pair{"VINTR", VINTR}, std::pair{"VQUIT", VQUIT}, std::pair{"VSUSP", VSUSP}}) {
    EXPECT_EQ(now.c_cc[cc], fresh.c_cc[cc]) << name;
  }
}

void expect_cursor_handed_back(const PtySession& s) {
  const Screen shown = s.screen();
  EXPECT_TRUE(shown.cursor().visible) << shown.cursor();
  EXPECT_EQ(shown.cursor().shape, 1) << "the terminal's own block shape";
  // The pattern follows the order in which TerminalView::restore builds its bytes: reset,
  // position, shape, show. The CR LF is optional because it is sent only when the cursor waits
  // after a full row.
  const std::string& out = s.output();
  // The shape the terminal reported at start (libvterm answers 1, a blinking
  // block), or its default (0) where the answer had not come yet.
  EXPECT_TRUE(std::regex_search(out, std::regex("\x1b\\[0m\x1b\\[[0-9;]*H(\r\n)?\x1b\\[[01] q\x1b\\[\\?25h$")))
      << "ends with " << ::testing::PrintToString(out.substr(out.size() - std::min<std::size_t>(out.size(), 40)));
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
}

void expect_screen(PtySession& s, const TextScreen& want, int first_row, int last_row) {
  // The result of the wait is not needed: the comparison below decides, and its text says which
  // cells differ.
  s.wait_for([&](const Screen& now) { return differences(now, want, first_row, last_row).empty(); });
  const std::string diff = differences(s.screen(), want, first_row, last_row);
  ASSERT_TRUE(diff.empty()) << diff;
}

// Runs the picture through the decoder onto a fresh screen, so the result can be compared cell by
// cell with what the terminal shows. A file without an end mark is used whole.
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

// An empty result means that the rows match, which is what expect_screen waits for.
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
      // The counter goes up for every differing cell, but only the first ten are listed; the total
      // at the end covers them all.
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
