// The typed-answer field through the real program on a real terminal: the
// artist form's handle, typed and edited at row 10, column 9 over FORMA1, and
// read back from the first line of ARTIST.APP ("Artist App For " + handle).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app_steps.h"
#include "door_steps.h"
#include "terminal/ending.h"

namespace krv::e2e {
namespace {

constexpr int kHandleRow = 10, kHandleCol = 9;
constexpr std::string_view kHeader = "Artist App For ";

std::string keys(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// FORMA1 with `text` typed on it in 7 on 0 from row, col on, rows running on
// at column 1 after column 80.
TextScreen form_with(std::string_view text, int row = kHandleRow, int col = kHandleCol) {
  TextScreen screen = picture("FORMA1");
  for (unsigned char ch : text) {
    screen.put(row, col, Cell{ch, make_attr(7, 0)});
    if (++col > kCols) col = 1, ++row;
  }
  return screen;
}

class Field : public ::testing::Test {
 protected:
  // The program up to the handle field, waiting there in overwrite mode.
  void start(std::map<std::string, std::optional<std::string>> env = {}) {
    app.emplace(std::function<void(AppDir&)>{}, std::move(env));
    ASSERT_NO_FATAL_FAILURE(app->to_menu());
    app->choose(0);
    ASSERT_NO_FATAL_FAILURE(expect_cursor({kHandleRow, kHandleCol, true, 2}));
  }

  void expect_cursor(CursorState want) {
    ASSERT_TRUE(app->session.wait_for([&](const Screen& s) { return s.cursor() == want; }))
        << "wants the cursor at " << want << "\n"
        << app->session.screen().dump();
  }

  // The hide may arrive just after the text it follows: wait for it.
  void expect_hidden(std::string_view where) {
    ASSERT_TRUE(app->session.wait_for([](const Screen& s) { return !s.cursor().visible; }))
        << "the cursor shows " << where << "\n"
        << app->session.screen().dump();
  }

  // Waits until rows 1-24 show `expected`.
  void expect_screen(const TextScreen& expected) { e2e::expect_screen(app->session, expected, 1, 24); }

  // After Enter on the handle: the cursor leaves for the next question and
  // the header line stands in the file; the handle it holds.
  std::string accepted_handle() {
    std::string text;
    const bool written = app->session.wait_for([&](const Screen& s) {
      if (s.cursor().row == kHandleRow || !app->dir.exists("ARTIST.APP")) return false;
      text = app->dir.read("ARTIST.APP");
      return text.find("\r\n") != std::string::npos;
    });
    EXPECT_TRUE(written) << "ARTIST.APP holds \"" << text << "\"\n" << app->session.screen().dump();
    const std::string line = text.substr(0, text.find("\r\n"));
    EXPECT_EQ(line.substr(0, kHeader.size()), kHeader);
    return line.substr(std::min(line.size(), kHeader.size()));
  }

  std::optional<AppRun> app;
};

struct EditCase {
  const char* name;
  const char* term;    // nullptr: the harness's xterm
  std::string keys;    // typed before Enter
  std::string shown;   // row 10 from column 9 then
  std::string handle;  // what the file gets
  friend void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }
};

class FieldEdit : public Field, public ::testing::WithParamInterface<EditCase> {};

using namespace xterm;
const EditCase kEdits[] = {
    {"Typed", nullptr, "abc", "abc", "abc"},
    {"LeftThenOverwrite", nullptr, keys({"abc", left, left, "x"}), "axc", "axc"},
    {"InsThenInsert", nullptr, keys({"abc", left, left, ins, "x"}), "axbc", "axbc"},
    {"HomeEndLeaveInsertMode", nullptr, keys({"abc", ins, home, "x", end, "y"}), "xbcy", "xbcy"},
    {"CtrlArrowsByWord", nullptr, keys({"one two", ctrl_left, "T", home, ctrl_right, "X"}), "one Xwo", "one Xwo"},
    {"DelAtCursor", nullptr, keys({"abc", home, del}), "bc", "bc"},
    {"BackspaceFreesTheCell", nullptr, keys({"abcd", backspace}), "abc", "abc"},
    {"BackspaceMidLine", nullptr, keys({"abc", left, backspace}), "ac", "ac"},
    {"BackspaceAtStart", nullptr, keys({"abc", home, backspace}), "bc", "bc"},
    {"RightPastEndIsBlank", nullptr, keys({"ab", right, "c"}), "ab c", "ab c"},
    {"OuterBlanksDropped", nullptr, "  John Smith  ", "  John Smith  ", "John Smith"},
    {"Utf8ToCp437", nullptr, "Z\xc3\xbcrich", "Z\x81rich", "Z\x81rich"},
    {"NoCp437CodeDropped", nullptr, "Z\xe2\x82\xacx", "Zx", "Zx"},
    {"LinuxHomeEnd", "linux", keys({"abc", "\x1b[1~", "x", "\x1b[4~", "y"}), "xbcy", "xbcy"},
    {"SynctermInsEnd", "syncterm", keys({"abc", home, "\x1b[@", "x", "\x1b[K", "y"}), "xabcy", "xabcy"},
};

INSTANTIATE_TEST_SUITE_P(Keys, FieldEdit, ::testing::ValuesIn(kEdits),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_P(FieldEdit, ShowsTheEditedLineOverThePictureAndReturnsIt) {
  const EditCase& c = GetParam();
  std::map<std::string, std::optional<std::string>> env;
  if (c.term) env["TERM"] = c.term;
  ASSERT_NO_FATAL_FAILURE(start(env));
  app->session.send(c.keys);
  // Cells a longer line held show blanks again: the picture has them blank.
  ASSERT_NO_FATAL_FAILURE(expect_screen(form_with(c.shown)));
  app->session.send(enter);
  EXPECT_EQ(accepted_handle(), c.handle);
}

// The editing keys as BBS callers' clients send them: Backspace as 0x7F
// (PuTTY's default, telnet and ssh in a terminal window, tmux, screen) or as
// 0x08 (SyncTERM and its kin, whose Delete key then sends 0x7F), Delete as
// ESC [ 3 ~; in door mode, and locally on a BBS terminal name.
enum class Caller { door, ansi_term };
struct BbsEditCase {
  const char* name;
  std::string keys;   // typed at the handle field
  std::string shown;  // row 10 from column 9 then
  friend void PrintTo(const BbsEditCase& c, std::ostream* out) { *out << c.name; }
};
void PrintTo(Caller c, std::ostream* out) { *out << (c == Caller::door ? "door" : "TERM=ansi"); }
const BbsEditCase kBbsEdits[] = {
    {"Backspace7F", keys({"abcd", "\x7f"}), "abc"},
    {"Backspace7FMidLine", keys({"abc", left, "\x7f"}), "ac"},
    {"Backspace08", keys({"abcd", "\x08"}), "abc"},
    {"DelAsEsc3Tilde", keys({"abc", home, "\x1b[3~"}), "bc"},
    {"Backspace7FThenDel", keys({"abcd", "\x7f", home, "\x1b[3~"}), "bc"},
    // A client that sent 0x08 for Backspace sends 0x7F for its Delete key.
    {"Del7FAfterA08", keys({"abcd", "\x08", home, "\x7f"}), "bc"},
    {"InsAndEnd", keys({"abc", home, "\x1b[@", "x", "\x1b[K", "y"}), "xabcy"},
    {"LeftRightOverwrite", keys({"abc", left, left, "x", right, "y"}), "axcy"},
};

class BbsFieldEdit : public ::testing::TestWithParam<std::tuple<Caller, BbsEditCase>> {};

TEST_P(BbsFieldEdit, EditsAsTheCallersClientMeans) {
  const auto& [caller, c] = GetParam();
  std::optional<DoorDir> door;
  std::optional<AppRun> local;
  PtySession* s = nullptr;
  std::optional<PtySession> door_run;
  if (caller == Caller::door) {
    door.emplace();
    door->drop("door32.sys", door32_sys(1, "Zed", 30));
    door_run.emplace(door_session(*door, "door32.sys"));
    s = &*door_run;
    ASSERT_NO_FATAL_FAILURE(to_menu(*s));
  } else {
    local.emplace(std::function<void(AppDir&)>{}, std::map<std::string, std::optional<std::string>>{{"TERM", "ansi"}});
    s = &local->session;
    ASSERT_NO_FATAL_FAILURE(local->to_menu());
  }
  s->send(xterm::enter);
  ASSERT_TRUE(s->wait_for([](const Screen& sc) {
    return sc.cursor() == CursorState{kHandleRow, kHandleCol, true, 2};
  })) << s->screen().dump();
  s->send(c.keys);
  ASSERT_NO_FATAL_FAILURE(e2e::expect_screen(*s, form_with(c.shown), 1, 24));
}

INSTANTIATE_TEST_SUITE_P(Keys, BbsFieldEdit,
                         ::testing::Combine(::testing::Values(Caller::door, Caller::ansi_term),
                                            ::testing::ValuesIn(kBbsEdits)),
                         [](const auto& param_info) {
                           const bool in_door = std::get<0>(param_info.param) == Caller::door;
                           return std::string(in_door ? "Door_" : "AnsiTerm_") + std::get<1>(param_info.param).name;
                         });

TEST_F(Field, CursorShowsOnlyWhileTheFieldWaitsInTheShapeOfTheMode) {
  app.emplace();
  ASSERT_NO_FATAL_FAILURE(app->wait_intro());
  ASSERT_NO_FATAL_FAILURE(expect_hidden("at the intro prompt"));
  app->session.send(enter);
  ASSERT_NO_FATAL_FAILURE(app->wait_menu());
  ASSERT_NO_FATAL_FAILURE(expect_hidden("in the menu"));
  app->choose(0);

  // clang-format off
  const struct {
    std::string_view key;
    CursorState cursor;
  } steps[] = {
      {"", {10, 9, true, 2}},     // overwrite: underline
      {"ab", {10, 11, true, 2}},  // at the text cursor
      {ins, {10, 11, true, 1}},   // insert: block
      {left, {10, 10, true, 2}},  // a cursor key ends insert mode
      {ins, {10, 10, true, 1}},
      {enter, {11, 13, true, 2}},  // the next field starts in overwrite mode
  };
  // clang-format on
  for (const auto& step : steps) {
    app->session.send(step.key);
    ASSERT_NO_FATAL_FAILURE(expect_cursor(step.cursor)) << "after \"" << step.key << "\"";
  }
  for (int question = 2; question <= 14; ++question) ASSERT_NO_FATAL_FAILURE(app->answer(""));
  ASSERT_NO_FATAL_FAILURE(expect_screen(picture("FORMA2")));
  ASSERT_NO_FATAL_FAILURE(expect_hidden("at the medium key choice"));
}

TEST_F(Field, LongAnswerGoesOnAtColumnOneOfTheNextRow) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::string text;
  for (int i = 0; i < 72; ++i) text += static_cast<char>('A' + i % 26);
  app->session.send(text);
  // Row 10 is full: the text cursor waits at row 11, column 1, where "Real Name" began.
  ASSERT_NO_FATAL_FAILURE(expect_cursor({11, 1, true, 2}));
  EXPECT_EQ(app->session.screen().cell(11, 1), (ScreenCell{' ', 7, 0, false}));
  text += "z";
  app->session.send("z");
  ASSERT_NO_FATAL_FAILURE(expect_screen(form_with(text)));
  ASSERT_NO_FATAL_FAILURE(expect_cursor({11, 2, true, 2}));
  app->session.send(enter);
  EXPECT_EQ(accepted_handle(), text);
}

TEST_F(Field, RefusedAnswerIsRetypedBelowRedoFromStart) {
  ASSERT_NO_FATAL_FAILURE(start());
  app->session.send(keys({"a,b", enter}));
  // Row 11 is passed over; the new field starts below the message.
  ASSERT_NO_FATAL_FAILURE(app->expect_at(12, 1, "Redo from start"));
  ASSERT_NO_FATAL_FAILURE(expect_cursor({13, 1, true, 2}));
  ASSERT_NO_FATAL_FAILURE(app->expect_at(kHandleRow, kHandleCol, "a,b"));
  ASSERT_FALSE(app->dir.exists("ARTIST.APP") && !app->dir.read("ARTIST.APP").empty());
  app->session.send(keys({"\"a,b\"", enter}));
  EXPECT_EQ(accepted_handle(), "a,b");
}

TEST_F(Field, CtrlCBreaksAndKeepsTheLinesWritten) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(app->answer("Kev"));
  EXPECT_EQ(accepted_handle(), "Kev");
  ASSERT_NO_FATAL_FAILURE(expect_cursor({11, 13, true, 2}));
  app->session.send("Bob");
  ASSERT_NO_FATAL_FAILURE(expect_cursor({11, 16, true, 2}));
  app->session.send(ctrl_c);
  ASSERT_NO_FATAL_FAILURE(app->expect_at(11, 13, "Bob*Break*"));
  ASSERT_TRUE(app->session.wait_for_text(kEndPrompt)) << app->session.screen().dump();
  app->session.send("x");
  EXPECT_EQ(app->wait_end(), 0);
  EXPECT_EQ(app->dir.read("ARTIST.APP"), "Artist App For Kev\r\n");
}

}  // namespace
}  // namespace krv::e2e
