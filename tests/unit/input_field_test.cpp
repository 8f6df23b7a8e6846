/*
 * Runs input_field() and read_answer() on scripted input and checks the answers, the painted
 * cells, the cursor and the bells. A field test builds a Rig, places the cursor, queues keys and
 * calls run(); the field then pulls its keys from ScriptedKeys, which takes a snapshot of the
 * shared TextScreen before each read and at each sleep. Cells are compared after the run, while
 * cursor positions and shapes from the middle of a run come from those snapshots. Keys must be
 * queued before run(), because it comes back only with an accepted line or by an exception.
 */
#include "field/input_field.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/run.h"
#include "run/stop.h"

namespace krv {
namespace {

// The field asked to sleep with nothing left to type: the test would hang.
struct ScriptRanOut : std::exception {};

// What the screen looked like when the field asked for a key or slept.
struct Seen {
  CursorShape shape;
  int row, col;
};

// Keys from a script. An empty KeyString in the script is a moment with no
// key waiting, so the field sleeps once; an empty script fails the test.
class ScriptedKeys : public KeySource {
 public:
  // Only a reference is kept, so the screen must outlive this object, and a snapshot shows the
  // screen as it is at that moment.
  explicit ScriptedKeys(const TextScreen& screen) : screen_(screen) {}

  void type(const std::vector<KeyString>& keys) { script.insert(script.end(), keys.begin(), keys.end()); }

  // The snapshot and the hook come before the pop, so a hook that counts script still includes the
  // key about to be returned. A pause and a used-up script both give an empty KeyString;
  // wait_for_input() tells them apart.
  KeyString read_key() override {
    reads.push_back(seen());
    if (on_read_key) on_read_key();
    if (script.empty()) return {};
    KeyString k = script.front();
    script.pop_front();
    return k;
  }
  // A pause has already been popped when the field gets here, so it needs at least one more entry
  // behind it: a script that ends in kProbe throws as well.
  void wait_for_input() override {
    if (script.empty()) throw ScriptRanOut{};
    waits.push_back(seen());
    if (on_wait) on_wait();
  }
  // Keeping the shape with each bell lets a test check both how many rang and whether the cursor
  // was hidden at the time.
  void bell() override { bell_shapes.push_back(screen_.cursor_shape()); }

  // Public so that a test can check which keys were left unread.
  std::deque<KeyString> script;
  std::vector<Seen> reads, waits;
  std::vector<CursorShape> bell_shapes;
  // Optional; an empty function is skipped. ABreakEndsTheField uses them to request an end in the
  // middle of a run.
  std::function<void()> on_read_key, on_wait;

 private:
  Seen seen() const { return {screen_.cursor_shape(), screen_.row(), screen_.col()}; }
  const TextScreen& screen_;
};

// The two attributes differ, so a cell's attribute tells whether the field wrote it or left the
// picture alone.
constexpr std::uint8_t kPicture = make_attr(8, 0);
constexpr std::uint8_t kField = make_attr(15, 1);
const KeyString kProbe;  // a pause: the field sleeps, the test looks

KeyString k(std::string_view s) { return KeyString(s); }

// Every row shows a painted picture of '~' with its number at column 40, so
// a blank the field makes, a scroll and a cell left alone all show. The field
// writes in white on blue.
struct Rig {
  Rig() {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) screen.put(r, c, Cell{'~', kPicture});
      std::string label = "R";
      // Adding 100 and dropping the first digit pads the number to two places: row 5 gives "105",
      // then "05", so its label is "R05".
      label += std::to_string(100 + r).substr(1);
      for (std::size_t i = 0; i < label.size(); ++i)
        screen.put(r, 40 + static_cast<int>(i), Cell{static_cast<std::uint8_t>(label[i]), kPicture});
    }
    // The field writes in the screen's current colour, so this is set before run() and has to
    // match kField.
    screen.set_color(15, 1);
  }
  // the_run() is shared by the tests of this process, so an end requested in one test must not
  // reach the next.
  ~Rig() { the_run().start_afresh(); }

  // Starts the field at `row`, `col`; column 81 is reached by writing in
  // column 80, as a text that ends there leaves it.
  void start_at(int row, int col) {
    if (col == kPendingWrap) {
      screen.move_cursor(row, kCols);
      // This Z replaces the picture in column 80, which is why AcrossRows expects "~Z" from column
      // 79.
      screen.write_char('Z');
    } else {
      screen.move_cursor(row, col);
    }
  }
  // Columns count from 1 and string positions from 0, so column 3 starts at index 2. substr() cuts
  // off at the row's end, so an expected text must fit within column 80.
  std::string cells(int row, int col, std::size_t n) const {
    return std::string(screen.row_text(row).substr(col - 1, n));
  }
  std::string run() { return input_field(screen, keys); }

  // Declared before keys, which is built from it and keeps a reference to it.
  TextScreen screen;
  ScriptedKeys keys{screen};
};

// Gives one KeyString per byte, since the field gets one key per read; "ab" becomes two entries,
// not one of length two.
std::vector<KeyString> chars(std::string_view s) {
  std::vector<KeyString> v;
  for (char c : s) v.emplace_back(1, c);
  return v;
}
std::vector<KeyString> operator+(std::vector<KeyString> a, const std::vector<KeyString>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// (line, position, insert_mode) before -> one key -> (shown cells, position,
// insert_mode, bells) after. The field starts at row 5, column 3; the state
// before is made by typing, and the state after is read off the screen while
// the field waits for the next key.
TEST(InputField, KeyTable) {
  const KeyString ins = k(key::ins), left = k(key::left), home = k(key::home);
  struct Case {
    const char* name;
    std::vector<KeyString> before;
    KeyString key;
    // Its length sets how many cells are compared. The closing '~' proves the field touched
    // nothing further: "ac ~" is the shortened line, the blank where c stood, then untouched
    // picture.
    std::string shown;  // cells from the field start
    // Offset from the field start, so the expected column is 3 + pos. In "ab; cd", Ctrl+Left from
    // 6 gives 4, the c of "cd", and from there 0.
    int pos;
    bool insert;
    int bells;
    // May be shorter than the cells shown, because trailing blanks are dropped: Right at the end
    // of "abc" shows "abc " but still answers "abc".
    std::string answer;  // after End and Enter
  };
  // clang-format off
  const Case cases[] = {
      {"character at the end", {}, "a", "a~~~", 1, false, 0, "a"},
      {"character of code 255 shows its glyph", {}, "\xDB", "\xDB~~", 1, false, 0, "\xDB"},
      {"overwrite", chars("abc") + std::vector{left, left}, "x", "axc~", 2, false, 0, "axc"},
      {"insert", chars("abc") + std::vector{left, left, ins}, "x", "axbc~", 2, true, 0, "axbc"},
      {"backspace", chars("abc") + std::vector{left}, k(key::backspace), "ac ~", 1, false, 0, "ac"},
      {"backspace keeps insert", chars("abc") + std::vector{ins}, k(key::backspace), "ab ~", 2, true, 0, "ab"},
      {"backspace at 0 takes the character there", chars("abc") + std::vector{home}, k(key::backspace), "bc ~", 0,
       false, 0, "bc"},
      {"backspace at 0 of nothing", {}, k(key::backspace), "~~", 0, false, 0, ""},
      {"del", chars("abc") + std::vector{home}, k(key::del), "bc ~", 0, false, 0, "bc"},
      {"del at the end", chars("abc"), k(key::del), "abc~", 3, false, 0, "abc"},
      {"left", chars("abc") + std::vector{ins}, left, "abc~", 2, false, 0, "abc"},
      {"left at 0", chars("abc") + std::vector{home}, left, "abc~", 0, false, 0, "abc"},
      {"right", chars("abc") + std::vector{home, ins}, k(key::right), "abc~", 1, false, 0, "abc"},
      {"right at the end adds a blank", chars("abc") + std::vector{ins}, k(key::right), "abc ~", 4, false, 0, "abc"},
      {"home", chars("abc") + std::vector{ins}, home, "abc~", 0, false, 0, "abc"},
      {"end", chars("abc") + std::vector{home, ins}, k(key::end), "abc~", 3, false, 0, "abc"},
      {"ctrl+left to the word's start", chars("ab; cd") + std::vector{ins}, k(key::ctrl_left), "ab; cd~", 4, false, 0,
       "ab; cd"},
      {"ctrl+left over blanks and signs", chars("ab; cd") + std::vector{left, left}, k(key::ctrl_left), "ab; cd~", 0,
       false, 0, "ab; cd"},
      {"ctrl+right to the next word", chars("ab; cd") + std::vector{home, ins}, k(key::ctrl_right), "ab; cd~", 4,
       false, 0, "ab; cd"},
      {"ctrl+right stops at the end", chars("ab; cd") + std::vector{left, left}, k(key::ctrl_right), "ab; cd~", 6,
       false, 0, "ab; cd"},
      {"digits are word characters, _ is not", chars("a1_b") + std::vector{home}, k(key::ctrl_right), "a1_b~", 3,
       false, 0, "a1_b"},
      {"ctrl+end", chars("abcdef") + std::vector{left, left, left, ins}, k(key::ctrl_end), "abc   ~", 3, false, 0,
       "abc"},
      {"esc", chars("abc") + std::vector{ins}, k(key::esc), "   ~", 0, false, 0, ""},
      {"tab at 0", {}, k(key::tab), "        ~", 8, false, 0, ""},
      {"tab at 3", chars("abc"), k(key::tab), "abc     ~", 8, false, 0, "abc"},
      {"tab at 8", chars("abcdefgh"), k(key::tab), "abcdefgh        ~", 16, false, 0, "abcdefgh"},
      {"tab in insert_mode", chars("abc") + std::vector{home, ins}, k(key::tab), "        abc~", 8, true, 0,
       "abc"},
      {"ins", chars("abc"), ins, "abc~", 3, true, 0, "abc"},
      {"ins again", chars("abc") + std::vector{ins}, ins, "abc~", 3, false, 0, "abc"},
      {"F1", chars("abc") + std::vector{ins}, key::function(1), "abc~", 3, true, 0, "abc"},
      {"F10 after F2-F9", chars("abc") + std::vector{ins, key::function(2), key::function(3), key::function(4),
                                                      key::function(5), key::function(6), key::function(7),
                                                      key::function(8), key::function(9)},
       key::function(10), "abc~", 3, true, 0, "abc"},
      {"up", chars("abc") + std::vector{ins}, k(key::up), "abc~", 3, true, 1, "abc"},
      {"down", chars("abc"), k(key::down), "abc~", 3, false, 1, "abc"},
      {"pgup", chars("abc"), k(key::pgup), "abc~", 3, false, 1, "abc"},
      {"pgdn", chars("abc") + std::vector{home}, k(key::pgdn), "abc~", 0, false, 1, "abc"},
      {"a control key not in the table", chars("abc"), "\x01", "abc~", 3, false, 1, "abc"},
      {"an extended key not in the table", chars("abc"), KeyString("\0\x85", 2), "abc~", 3, false, 1, "abc"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Rig for each case, so the screen, the snapshots and the bells start clean.
    Rig r;
    r.screen.move_cursor(5, 3);
    // The single pause right after the tested key yields exactly one entry in waits, which holds
    // the state that key left behind.
    r.keys.type(c.before + std::vector{c.key, kProbe, k(key::end), k(key::enter)});
    const std::string answer = r.run();
    // Guards the index below. A failure here leaves the whole test, so the remaining cases do not
    // run.
    ASSERT_EQ(r.keys.waits.size(), 1u);
    const Seen& after = r.keys.waits[0];
    // Read after the run, so End and Enter must have left these cells alone; from row 5 nothing
    // scrolls.
    EXPECT_EQ(r.cells(5, 3, c.shown.size()), c.shown);
    EXPECT_EQ(after.row, 5);
    EXPECT_EQ(after.col, 3 + c.pos);
    // insert_mode is not visible from outside, so the cursor shape stands in for it: block when
    // on, underline when off.
    EXPECT_EQ(after.shape, c.insert ? CursorShape::block : CursorShape::underline);
    EXPECT_EQ(r.keys.bell_shapes.size(), static_cast<std::size_t>(c.bells));
    EXPECT_EQ(answer, c.answer);
  }
}

// A comma outside quotes refuses the line. Quotes count only when they open the value: they keep
// commas and blanks, may lack the closing quote, and allow nothing but blanks after it. A quote
// further in, as in a"b, is an ordinary character.
TEST(ReadAnswer, OneValuePerLine) {
  struct Case {
    std::string_view line;
    // nullopt means the line is refused, while an empty string is a valid answer.
    std::optional<std::string> answer;
  };
  // clang-format off
  const Case cases[] = {
      {"abc", "abc"},
      {"", ""},
      {"   ", ""},
      {"  John Smith  ", "John Smith"},
      {"Smith, John", std::nullopt},
      {"\"Smith, John\"", "Smith, John"},
      {"  \" quoted  \"  ", " quoted  "},
      {"\"abc", "abc"},
      {"\"a, b ", "a, b "},
      {"\"a\" b", std::nullopt},
      {"\"a\",", std::nullopt},
      {"\"a\"   ", "a"},
      {"\"\"", ""},
      {"a\"b", "a\"b"},
      {"ab,", std::nullopt},
      {",", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(read_answer(c.line), c.answer) << '"' << c.line << '"';
}

TEST(InputField, AbcInTheCurrentColours) {
  Rig r;
  r.screen.move_cursor(10, 5);
  r.keys.type(chars("abc") + std::vector{k(key::enter)});
  EXPECT_EQ(r.run(), "abc");
  // Starts one cell before the field and ends one after it, so a stray write on either side would
  // show.
  EXPECT_EQ(r.cells(10, 4, 5), "~abc~");
  for (int c = 5; c <= 7; ++c) EXPECT_EQ(r.screen.at(10, c).attr, kField);
  EXPECT_EQ(r.screen.at(10, 8).attr, kPicture);
  EXPECT_EQ(r.screen.row(), 11);
  EXPECT_EQ(r.screen.col(), 1);
  EXPECT_EQ(r.screen.cursor_shape(), CursorShape::hidden);
}

// Typing and editing where the line runs past column 80 and the text area
// scrolls. The state is read while the field waits after the r.keys.
TEST(InputField, AcrossRows) {
  struct At {
    int row, col;
    std::string text;
  };
  struct Case {
    const char* name;
    // col may be kPendingWrap, which start_at() turns into a written column 80.
    int row, col;  // field start
    std::vector<KeyString> keys;
    // From row 10, column 78, "abcde" fills columns 78 to 80 and then columns 1 and 2 of row 11,
    // so the cursor waits at 11, 3. From row 24 the wrap scrolls instead: the first part moves up
    // to row 23 and the cursor stays on row 24.
    int cursor_row, cursor_col;
    std::vector<At> cells;
  };
  const KeyString left = k(key::left), home = k(key::home);
  // clang-format off
  const Case cases[] = {
      {"goes on at column 1", 10, 78, chars("abcde"), 11, 3, {{10, 77, "~abc"}, {11, 1, "de~"}}},
      {"the cell after column 80 is blanked", 10, 78, chars("abc"), 11, 1, {{10, 78, "abc"}, {11, 1, " ~"}}},
      {"back from column 1 to column 80", 10, 78, chars("abcd") + std::vector{left, left}, 10, 80, {}},
      {"esc blanks both rows", 10, 78, chars("abcde") + std::vector{k(key::esc)}, 10, 78,
       {{10, 77, "~   "}, {11, 1, "  ~"}}},
      {"backspace back onto the first row", 10, 78, chars("abcd") + std::vector{k(key::backspace)}, 11, 1,
       {{10, 78, "abc"}, {11, 1, " ~"}}},
      {"row 24 scrolls", 24, 79, chars("abc"), 24, 2,
       {{1, 40, "R02"}, {23, 40, "R24"}, {23, 79, "ab"}, {24, 1, "c "}, {24, 40, "   "}, {25, 40, "R25"}}},
      {"the field start moves up with the scroll", 24, 79, chars("abc") + std::vector{home}, 23, 79, {}},
      {"editing after the scroll", 24, 79, chars("abc") + std::vector{home, k(key::del)}, 23, 79,
       {{23, 78, "~bc"}, {24, 1, "  "}}},
      {"insert pushes the line onto a new row", 24, 77, chars("abc") + std::vector{home, k(key::ins), k("x")}, 23, 78,
       {{1, 40, "R02"}, {23, 76, "~xabc"}, {24, 1, " "}}},
      {"a field started on row 25 goes on at row 24", 25, 79, chars("abc"), 24, 2,
       {{25, 78, "~ab"}, {23, 40, "R24"}, {24, 1, "c "}}},
      {"a field started past column 80 begins on the next row", 6, kPendingWrap, chars("ab"), 7, 3,
       {{6, 79, "~Z"}, {7, 1, "ab~"}}},
      {"a blank start cell after a pending wrap", 6, kPendingWrap, {}, 7, 1, {{7, 1, " ~"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.start_at(c.row, c.col);
    // Ends with Ctrl+C because an Enter would move to a new row and, from row 24, scroll the cells
    // under test. Ctrl+C leaves the rows in place and comes out as ProgramEnd.
    r.keys.type(c.keys + std::vector{kProbe, k(key::ctrl_c)});
    EXPECT_THROW(r.run(), ProgramEnd);
    ASSERT_EQ(r.keys.waits.size(), 1u);
    EXPECT_EQ(r.keys.waits[0].row, c.cursor_row);
    EXPECT_EQ(r.keys.waits[0].col, c.cursor_col);
    for (const At& a : c.cells) EXPECT_EQ(r.cells(a.row, a.col, a.text.size()), a.text) << a.row << "," << a.col;
  }
}

TEST(InputField, AcceptedAtRow23NeedsNoScroll) {
  Rig r;
  r.screen.move_cursor(23, 1);
  r.keys.type(chars("abc") + std::vector{k(key::enter)});
  EXPECT_EQ(r.run(), "abc");
  EXPECT_EQ(r.screen.row(), 24);
  EXPECT_EQ(r.screen.col(), 1);
  // Row 1 still carrying its own label proves that nothing scrolled.
  EXPECT_EQ(r.cells(1, 40, 3), "R01");
  EXPECT_EQ(r.cells(23, 1, 4), "abc~");
}

// Two scrolls happen: the wrap past column 80 moves "ab" from row 24 to 23, and the Enter moves it
// to 22 and "c" to 23.
TEST(InputField, LongLineEndsOnRow24AndScrollsOnEnter) {
  Rig r;
  r.screen.move_cursor(24, 79);
  r.keys.type(chars("abc") + std::vector{k(key::enter)});
  EXPECT_EQ(r.run(), "abc");
  EXPECT_EQ(r.screen.row(), 24);
  EXPECT_EQ(r.screen.col(), 1);
  EXPECT_EQ(r.cells(22, 79, 2), "ab");
  EXPECT_EQ(r.cells(23, 1, 1), "c");
}

// A refusal passes over one row, writes the message on the next and starts the new field below
// that. From row 23 the message and the new field each need a scroll, so the refused line moves
// from 23 to 21, and the final Enter takes it to 20.
TEST(InputField, RefusedAtRow23ScrollsTwice) {
  Rig r;
  r.screen.move_cursor(23, 1);
  r.keys.type(chars("Smith, John") + std::vector{k(key::enter), kProbe} + chars("\"Smith, John\"") +
              std::vector{k(key::enter)});
  EXPECT_EQ(r.run(), "Smith, John");
  ASSERT_EQ(r.keys.waits.size(), 1u);
  EXPECT_EQ(r.keys.waits[0].row, 24);  // the new field
  EXPECT_EQ(r.keys.waits[0].col, 1);
  EXPECT_EQ(r.keys.waits[0].shape, CursorShape::underline);
  // Then the accepted line on row 24 scrolled once more.
  EXPECT_EQ(r.cells(20, 1, 12), "Smith, John~");
  EXPECT_EQ(r.cells(21, 1, 3), "~~~");  // the row passed over keeps its picture
  EXPECT_EQ(r.cells(21, 40, 3), "R24");
  EXPECT_EQ(r.cells(22, 1, 16), "Redo from start ");
  EXPECT_EQ(r.screen.at(22, 1).attr, kField);
  EXPECT_EQ(r.cells(23, 1, 13), "\"Smith, John\"");
  EXPECT_EQ(r.screen.row(), 24);
  EXPECT_EQ(r.screen.col(), 1);
}

// Each refusal puts the message two rows below the line and the new field three rows below: lines
// on rows 5, 8 and 11, messages on 7 and 10. The second line is refused for the text after its
// closing quote.
TEST(InputField, RefusedLineStartsAFreshField) {
  Rig r;
  r.screen.move_cursor(5, 10);
  r.keys.type(chars("a,b") + std::vector{k(key::ins), k(key::enter)} + chars("\"x\" y") +
              std::vector{k(key::enter), kProbe} + chars("ok") + std::vector{k(key::enter)});
  EXPECT_EQ(r.run(), "ok");
  EXPECT_EQ(r.cells(5, 10, 3), "a,b");
  EXPECT_EQ(r.cells(7, 1, 15), "Redo from start");
  EXPECT_EQ(r.cells(8, 1, 5), "\"x\" y");
  EXPECT_EQ(r.cells(10, 1, 15), "Redo from start");
  EXPECT_EQ(r.keys.waits[0].shape, CursorShape::underline);  // insert_mode did not carry over
  EXPECT_EQ(r.cells(11, 1, 3), "ok~");
  EXPECT_EQ(r.screen.row(), 12);
}

// The line end is taken from the cell of the text cursor at the Enter, so an
// Enter on the first row of a two-row line leaves the cursor on its second row.
TEST(InputField, EnterTakesTheLineEndFromTheTextCursor) {
  Rig r;
  r.screen.move_cursor(10, 78);
  r.keys.type(chars("abcde") + std::vector{k(key::home), k(key::enter)});
  // The whole line is the answer, although the cursor stood at its start when Enter came.
  EXPECT_EQ(r.run(), "abcde");
  EXPECT_EQ(r.screen.row(), 11);
  EXPECT_EQ(r.screen.col(), 1);
}

// The first y is refused at the end of the full line and the second in insert_mode, which makes
// two bells. The second Home switches insert_mode off again, so z overwrites the first x.
TEST(InputField, The256thCharacterIsRefused) {
  Rig r;
  r.screen.move_cursor(5, 1);
  const std::string full(255, 'x');
  // Inserting into the full line is refused too; overwriting is not.
  r.keys.type(chars(full) + chars("y") +
              std::vector{k(key::home), k(key::ins), k("y"), k(key::home), k("z"), k(key::end), k(key::enter)});
  EXPECT_EQ(r.run(), "z" + full.substr(1));
  EXPECT_EQ(r.keys.bell_shapes.size(), 2u);
  // Rows 5 to 7 take 240 characters, so the last 15 fill columns 1 to 15 of row 8 and column 16
  // keeps its picture.
  EXPECT_EQ(r.cells(8, 14, 3), "xx~");  // places 240-254 on row 8
}

TEST(InputField, CtrlCEndsAsABreakAtTheEndOfTheLine) {
  Rig r;
  r.screen.move_cursor(5, 3);
  r.keys.type(chars("abc") + std::vector{k(key::home), k(key::ctrl_c), k("z"), k(key::enter)});
  try {
    r.run();
    FAIL() << "returned";
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.kind(), ProgramEnd::Kind::brk);
  }
  EXPECT_EQ(r.screen.row(), 5);
  // Home had put the cursor back at column 3; Ctrl+C moves it behind "abc", 3 + 3 = 6, without
  // going to a new row.
  EXPECT_EQ(r.screen.col(), 6);
  EXPECT_EQ(r.screen.cursor_shape(), CursorShape::hidden);
  EXPECT_EQ(r.keys.script.size(), 2u);  // nothing read after it
}

TEST(InputField, ABreakEndsTheField) {
  struct Case {
    const char* name;
    bool while_asleep;
  };
  for (const Case c : {Case{"the signal during read_key", false}, Case{"the signal while asleep", true}}) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.screen.move_cursor(5, 3);
    r.keys.type(chars("ab") + std::vector{kProbe} + chars("cd") + std::vector{k(key::enter)});
    // A reference, so the assignment below installs the hook in the Rig itself.
    auto& hook = c.while_asleep ? r.keys.on_wait : r.keys.on_read_key;
    hook = [&r] {
      // Three entries are left, c, d and Enter, at both moments: while the field sleeps on the
      // popped pause, and when it next calls read_key(), before c is popped.
      if (r.keys.script.size() == 3) the_run().request_end(EndReason::brk);
    };
    try {
      r.run();
      FAIL() << "returned";
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.kind(), ProgramEnd::Kind::brk);
    }
    // The request must be used up by the time ProgramEnd comes out, or it would end the next field
    // as well.
    EXPECT_FALSE(the_run().end_requested());
    EXPECT_EQ(r.screen.cursor_shape(), CursorShape::hidden);
    EXPECT_FALSE(r.keys.script.empty());
  }
}

TEST(InputField, TheCursorShowsOnlyWhileWaiting) {
  Rig r;
  r.screen.move_cursor(5, 3);
  r.keys.type({k("a"), kProbe, k(key::ins), kProbe, k("b"), k(key::up), k(key::enter)});
  EXPECT_EQ(r.run(), "ab");
  // clang-format off
  const std::vector<CursorShape> at_reads = {CursorShape::underline, CursorShape::underline,
                                             CursorShape::underline, CursorShape::block,
                                             CursorShape::block,     CursorShape::block,
                                             CursorShape::block};
  // clang-format on
  ASSERT_EQ(r.keys.reads.size(), at_reads.size());
  // Seven entries give seven reads, each showing the state the entry before it left. Ins is the
  // third entry, so the block shape first appears at index 3 and stays through the b and the
  // refused Up.
  for (std::size_t i = 0; i < at_reads.size(); ++i) EXPECT_EQ(r.keys.reads[i].shape, at_reads[i]) << i;
  ASSERT_EQ(r.keys.waits.size(), 2u);
  EXPECT_EQ(r.keys.waits[0].shape, CursorShape::underline);
  EXPECT_EQ(r.keys.waits[1].shape, CursorShape::block);
  for (const Seen& w : r.keys.waits) {
    EXPECT_EQ(w.row, 5);
    // Both sleeps are at column 4, behind the a: Ins changes the shape but does not move the
    // cursor.
    EXPECT_EQ(w.col, 4);
  }
  EXPECT_EQ(r.keys.reads[5].col, 5);                                // after b
  EXPECT_EQ(r.keys.bell_shapes, std::vector{CursorShape::hidden});  // handling a key
  EXPECT_EQ(r.screen.cursor_shape(), CursorShape::hidden);
}

}  // namespace
}  // namespace krv
