// The typed-answer field, typed at from the input: whatever is typed, the
// answer has at most 255 characters and no control code, the screen shows the
// accepted line at the field's place in the field's colours, the cursor ends
// below the cell where Enter was pressed, and Ctrl+C or a break ends the run
// (ProgramEnd, kind brk) with the visible cursor hidden.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "field/input_field.h"
#include "fuzz_support.h"
#include "run/run.h"
#include "run/stop.h"

namespace {

using krv::Cell;
using krv::CursorShape;
using krv::KeyString;
using krv::TextScreen;
using krv::fuzz::require;
namespace key = krv::key;

constexpr std::size_t kMaxAnswer = 255;

struct Place {
  int row = 0, col = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

// Keys named by single input bytes 1-31; 32-255 type that character, and 0
// starts a two- or three-byte key (the rare ones that end the field or are
// not keys at all).
const KeyString kKeys[] = {
    KeyString(key::enter),      KeyString(key::backspace), KeyString(key::del),       KeyString(key::left),
    KeyString(key::right),      KeyString(key::home),      KeyString(key::end),       KeyString(key::ctrl_left),
    KeyString(key::ctrl_right), KeyString(key::ctrl_end),  KeyString(key::esc),       KeyString(key::tab),
    KeyString(key::ins),        KeyString(key::up),        KeyString(key::down),      KeyString(key::pgup),
    KeyString(key::pgdn),       key::function(1),          key::function(10),         KeyString(key::left),
    KeyString(key::left),       KeyString(key::right),     KeyString(key::backspace), KeyString(key::ins),
    KeyString(key::enter),      KeyString(key::home),      KeyString(key::end),       KeyString(key::del),
    KeyString(key::tab),        KeyString(key::ctrl_left), KeyString(key::ctrl_end),
};

// Keys from the input. Before each Enter it types Home and End and then Left
// back to where Enter was to be pressed (none of which changes what Enter
// does), reading the cursor on the way: so it knows where the line starts
// and how long it is, and what the screen showed of it when Enter came.
class InputKeys : public krv::KeySource {
 public:
  InputKeys(const TextScreen& screen, std::string_view input) : screen_(screen), input_(input) {}

  KeyString read_key() override {
    require(screen_.cursor_shape() != CursorShape::hidden, "the cursor shows while the field waits for a key");
    require(screen_.row() >= 1 && screen_.row() <= krv::kRows && screen_.col() >= 1 && screen_.col() <= krv::kCols,
            "the field waits on a cell of the screen");
    const Place here{screen_.row(), screen_.col()};
    if (attempt_starts_) {
      attempt_starts_ = false;
      start_ = here;
      seen_line_ = false;
    }
    switch (probe_) {
      case Probe::home:
        start_ = here;  // a scroll may have moved the line up
        probe_ = Probe::end;
        return KeyString(key::end);
      case Probe::end:
        line_length_ = offset(here);
        lefts_ = line_length_ - offset(enter_at_);
        probe_ = Probe::back;
        [[fallthrough]];
      case Probe::back:
        if (lefts_ > 0) {
          --lefts_;
          return KeyString(key::left);
        }
        require(here == enter_at_, "Left goes back one place of the line");
        read_line_off_screen();
        probe_ = Probe::none;
        return enter();
      case Probe::none:
        break;
    }
    KeyString k = next_key();
    if (k != key::enter) return k;
    enter_at_ = here;
    // A field that started on row 25 goes on on row 24, not on the row below;
    // its line is not read back.
    if (start_.row == krv::kRows) return enter();
    probe_ = Probe::home;
    return KeyString(key::home);
  }
  void wait_for_input() override {}
  void bell() override {}

  // Where Enter was last pressed, and the line then shown (nothing if not read).
  Place enter_at() const { return enter_at_; }
  bool seen_line() const { return seen_line_; }
  const std::string& line() const { return line_; }
  // The screen place of the line's place k.
  Place place_of(std::size_t k) const {
    const std::size_t cell = static_cast<std::size_t>(start_.col - 1) + k;
    return {start_.row + static_cast<int>(cell / krv::kCols), static_cast<int>(cell % krv::kCols) + 1};
  }

 private:
  enum class Probe { none, home, end, back };

  KeyString enter() {
    attempt_starts_ = true;  // if the field goes on, the line was refused and a new field starts
    return KeyString(key::enter);
  }

  // The place of a cell of the line, counted from its start along the rows.
  int offset(Place p) const { return (p.row - start_.row) * krv::kCols + (p.col - start_.col); }

  void read_line_off_screen() {
    line_.clear();
    for (std::size_t k = 0; k < static_cast<std::size_t>(line_length_); ++k) {
      const Place p = place_of(k);
      const Cell& c = screen_.at(p.row, p.col);
      require(c.attr == screen_.attr(), "the line shows in the field's colours");
      line_ += static_cast<char>(c.ch);
    }
    seen_line_ = true;
  }

  KeyString next_key() {
    if (at_ >= input_.size()) {
      // The input is used up: Enter, which ends the field at the latest at
      // the second one (a refused line starts an empty field).
      require(++extra_enters_ <= 2, "Enter ends the field once the typing stops");
      return KeyString(key::enter);
    }
    const auto b = static_cast<unsigned char>(input_[at_++]);
    if (b >= 32) return KeyString(1, static_cast<char>(b));
    if (b > 0) return kKeys[(b - 1) % std::size(kKeys)];
    const unsigned char what = byte(), arg = byte();
    switch (what % 6) {
      case 0:
        return KeyString(key::ctrl_c);
      case 1:
        krv::the_run().request_end(krv::EndReason::brk);  // Ctrl+Break, seen while the field sleeps
        return {};
      case 2:
        return {};  // nothing typed yet: the field sleeps
      case 3:
        return KeyString(1, static_cast<char>(1 + arg % 31));  // a control character
      case 4:
        return KeyString{'\0', static_cast<char>(arg)};  // an extended code, known or not
      default:
        return key::function(1 + arg % 10);
    }
  }
  unsigned char byte() { return at_ < input_.size() ? static_cast<unsigned char>(input_[at_++]) : 0; }

  const TextScreen& screen_;
  std::string_view input_;
  std::size_t at_ = 0;
  int extra_enters_ = 0;

  bool attempt_starts_ = true;
  Place start_, enter_at_;
  Probe probe_ = Probe::none;
  int line_length_ = 0, lefts_ = 0;
  bool seen_line_ = false;
  std::string line_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int row = in.ConsumeIntegralInRange(1, krv::kRows);
  const int col = in.ConsumeIntegralInRange(1, krv::kPendingWrap);
  const int fg = in.ConsumeIntegralInRange(0, 31);
  const int bg = in.ConsumeIntegralInRange(0, 15);
  const std::string input = in.ConsumeRemainingBytesAsString();

  // A picture under the field, so that what the field leaves alone shows.
  TextScreen screen;
  for (int r = 1; r <= krv::kRows; ++r)
    for (int c = 1; c <= krv::kCols; ++c)
      screen.put(r, c, Cell{static_cast<std::uint8_t>('A' + r), krv::make_attr(8, 0)});
  screen.set_color(fg, bg);
  screen.set_cursor(row, col);

  InputKeys keys(screen, input);
  std::string answer;
  try {
    answer = krv::input_field(screen, keys);
  } catch (const krv::ProgramEnd& e) {
    krv::the_run().end_taken();
    require(e.kind() == krv::ProgramEnd::Kind::brk, "only Ctrl+C and a break end the field early, as a break");
    require(screen.cursor_shape() == CursorShape::hidden, "a break leaves the visible cursor hidden");
    return 0;
  }
  require(answer.size() <= kMaxAnswer, "an answer has at most 255 characters");
  for (unsigned char c : answer) require(c >= 32, "an answer holds no control code");
  require(screen.cursor_shape() == CursorShape::hidden, "the visible cursor is hidden after the field");

  // Enter leaves the cursor on column 1 below its cell; from row 24 or 25 the
  // rows scroll and it stays on row 24.
  const auto enter_at = keys.enter_at();
  const bool scrolled = enter_at.row >= krv::kTextRows;
  require(screen.row() == (scrolled ? krv::kTextRows : enter_at.row + 1) && screen.col() == 1,
          "the cursor goes to column 1 of the row below the cell where Enter was pressed");

  if (keys.seen_line()) {
    const std::string& line = keys.line();
    require(line.size() <= kMaxAnswer, "a line has at most 255 characters");
    const auto read = krv::read_answer(line);
    require(read && *read == answer, "the answer is what the line shown on the screen reads as");
    for (std::size_t k = 0; k < line.size(); ++k) {
      auto p = keys.place_of(k);
      if (scrolled) --p.row;
      if (p.row < 1) continue;
      require(screen.at(p.row, p.col).ch == static_cast<unsigned char>(line[k]),
              "the screen still shows the accepted line at the field's place");
    }
  }
  return 0;
}
