#include "field/input_field.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "run/stop.h"

namespace krv {
namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::string_view kRedo = "Redo from start";

bool is_word_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One field, from its start to the accepted line. A refused line starts a
// fresh field in the same object: nothing of the old one carries over.
class Field {
 public:
  Field(TextScreen& screen, KeySource& keys) : screen_(screen), keys_(keys) { start(); }

  std::string run() {
    while (!answer_) act(wait_for_key());
    return std::move(*answer_);
  }

 private:
  // What a key does to insert_mode before it acts.
  enum class Mode { unchanged, off, switched };
  struct KeyRow {
    std::string_view key;
    void (Field::*action)();
    Mode mode;
  };
  static const KeyRow key_table[];

  void start() {
    // A row filled to column 80 leaves the cursor past it; the field must
    // begin on a cell that exists, and that cell shows the cursor, so it is
    // cleared of whatever the picture had there.
    if (screen_.col() == kPendingWrap) {
      screen_.line_end();
      screen_.put(screen_.row(), 1, blank());
    }
    start_col_ = screen_.col();
    rows_.assign(1, screen_.row());
    line_.clear();
    pos_ = 0;
    insert_ = false;
  }

  Cell blank() const { return Cell{' ', screen_.attr()}; }

  // Place k of the line (0 to its length) is k cells on from the field
  // start; rows_ holds the screen row of each of the line's rows, because a
  // scroll moves them all and a field started on row 25 does not stay with
  // them.
  std::size_t segment(std::size_t k) const { return (static_cast<std::size_t>(start_col_) - 1 + k) / kCols; }
  int cell_row(std::size_t k) const { return rows_[segment(k)]; }
  int cell_col(std::size_t k) const {
    return static_cast<int>((static_cast<std::size_t>(start_col_) - 1 + k) % kCols) + 1;
  }

  // The line has grown onto a row it did not reach yet: the same line_end
  // the text cursor takes after column 80, scrolling on the last text row.
  // The new row's first cell is the end of the line, so it shows a blank.
  void next_row() {
    const int last = rows_.back();
    screen_.set_cursor(last, 1);
    screen_.line_end();
    if (last >= kTextRows) {
      for (int& r : rows_) {
        if (r <= kTextRows) --r;
      }
    }
    rows_.push_back(screen_.row());
    screen_.put(screen_.row(), 1, blank());
  }

  void draw(std::size_t k) {
    const int row = cell_row(k);
    if (row < 1) return;  // scrolled off the top
    const unsigned char ch = k < line_.size() ? static_cast<unsigned char>(line_[k]) : ' ';
    screen_.put(row, cell_col(k), Cell{ch, screen_.attr()});
  }

  // Shows the line again from `from` on; cells of a longer old line are blanked.
  void show(std::size_t from, std::size_t old_length) {
    while (segment(line_.size()) >= rows_.size()) next_row();
    for (std::size_t k = from; k < std::max(line_.size(), old_length); ++k) draw(k);
  }

  void place_cursor() { screen_.set_cursor(cell_row(pos_), cell_col(pos_)); }

  KeyString wait_for_key() {
    place_cursor();
    screen_.set_cursor_shape(insert_ ? CursorShape::block : CursorShape::underline);
    for (;;) {
      break_check();
      KeyString k = keys_.read_key();
      if (!k.empty()) {
        screen_.set_cursor_shape(CursorShape::hidden);
        return k;
      }
      keys_.wait_for_input();
    }
  }

  void act(const KeyString& k) {
    if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 32) {
      put_char(k[0]);
    } else if (const KeyRow* row = find_key(k)) {
      if (row->mode == Mode::off) insert_ = false;
      if (row->mode == Mode::switched) insert_ = !insert_;
      (this->*row->action)();
    } else {
      keys_.bell();
    }
    if (!answer_) place_cursor();
  }

  static const KeyRow* find_key(std::string_view k);

  // False when the line is full and the character is refused.
  bool put_char(char c) {
    const std::size_t length = line_.size();
    if ((insert_ || pos_ == length) && length == kMaxLine) {
      keys_.bell();
      return false;
    }
    if (insert_) {
      line_.insert(pos_, 1, c);
    } else if (pos_ == length) {
      line_.push_back(c);
    } else {
      line_[pos_] = c;
    }
    show(pos_, length);
    ++pos_;
    return true;
  }

  void remove(std::size_t from, std::size_t to) {
    const std::size_t length = line_.size();
    line_.erase(from, to - from);
    show(from, length);
  }

  void accept() {
    const int row = cell_row(pos_);
    const int col = cell_col(pos_);
    // The text cursor goes to the end of the line first; every cell up to it
    // is already on screen, so that changes nothing. The line end is taken
    // from where Enter was pressed, not from the end of the line.
    pos_ = line_.size();
    screen_.set_cursor(row, col);
    screen_.line_end();
    if ((answer_ = read_answer(line_))) return;
    screen_.line_end();
    for (unsigned char ch : kRedo) screen_.write_char(ch);
    screen_.line_end();
    start();
  }

  void backspace() {
    if (pos_ > 0) {
      --pos_;
      remove(pos_, pos_ + 1);
    } else if (!line_.empty()) {
      remove(0, 1);
    }
  }
  void del() {
    if (pos_ < line_.size()) remove(pos_, pos_ + 1);
  }
  void left() {
    if (pos_ > 0) --pos_;
  }
  void right() {
    if (pos_ < line_.size()) {
      ++pos_;
    } else {
      put_char(' ');
    }
  }
  void home() { pos_ = 0; }
  void end() { pos_ = line_.size(); }
  void word_left() {
    auto before = [&] { return static_cast<unsigned char>(line_[pos_ - 1]); };
    while (pos_ > 0 && !is_word_char(before())) --pos_;
    while (pos_ > 0 && is_word_char(before())) --pos_;
  }
  void word_right() {
    auto at = [&] { return static_cast<unsigned char>(line_[pos_]); };
    while (pos_ < line_.size() && is_word_char(at())) ++pos_;
    while (pos_ < line_.size() && !is_word_char(at())) ++pos_;
  }
  void erase_to_end() { remove(pos_, line_.size()); }
  void erase_line() {
    remove(0, line_.size());
    pos_ = 0;
  }
  void tab() {
    // Tab stops every eighth place of the line; once the line is full the
    // rest of the blanks would be refused too, so one bell is enough.
    for (std::size_t n = 8 - pos_ % 8; n > 0; --n) {
      if (!put_char(' ')) break;
    }
  }
  void ctrl_c() {
    pos_ = line_.size();
    place_cursor();
    break_program();
  }
  void nothing() {}
  void bell() { keys_.bell(); }

  TextScreen& screen_;
  KeySource& keys_;
  int start_col_ = 1;
  std::vector<int> rows_;
  std::string line_;
  std::size_t pos_ = 0;
  bool insert_ = false;
  std::optional<std::string> answer_;
};

const Field::KeyRow Field::key_table[] = {
    {key::enter, &Field::accept, Mode::off},
    {key::backspace, &Field::backspace, Mode::unchanged},
    {key::del, &Field::del, Mode::unchanged},
    {key::left, &Field::left, Mode::off},
    {key::right, &Field::right, Mode::off},
    {key::home, &Field::home, Mode::off},
    {key::end, &Field::end, Mode::off},
    {key::ctrl_left, &Field::word_left, Mode::off},
    {key::ctrl_right, &Field::word_right, Mode::off},
    {key::ctrl_end, &Field::erase_to_end, Mode::off},
    {key::esc, &Field::erase_line, Mode::off},
    {key::tab, &Field::tab, Mode::unchanged},
    {key::ins, &Field::nothing, Mode::switched},
    {key::ctrl_c, &Field::ctrl_c, Mode::off},
    // F1 to F10 are silent.
    {{"\0;", 2}, &Field::nothing, Mode::unchanged},
    {{"\0<", 2}, &Field::nothing, Mode::unchanged},
    {{"\0=", 2}, &Field::nothing, Mode::unchanged},
    {{"\0>", 2}, &Field::nothing, Mode::unchanged},
    {{"\0?", 2}, &Field::nothing, Mode::unchanged},
    {{"\0@", 2}, &Field::nothing, Mode::unchanged},
    {{"\0A", 2}, &Field::nothing, Mode::unchanged},
    {{"\0B", 2}, &Field::nothing, Mode::unchanged},
    {{"\0C", 2}, &Field::nothing, Mode::unchanged},
    {{"\0D", 2}, &Field::nothing, Mode::unchanged},
    {key::up, &Field::bell, Mode::unchanged},
    {key::down, &Field::bell, Mode::unchanged},
    {key::pgup, &Field::bell, Mode::unchanged},
    {key::pgdn, &Field::bell, Mode::unchanged},
};

const Field::KeyRow* Field::find_key(std::string_view k) {
  for (const KeyRow& row : key_table) {
    if (row.key == k) return &row;
  }
  return nullptr;
}

// The visible cursor is hidden on every way out, a break included.
struct HiddenCursorOnExit {
  TextScreen& screen;
  ~HiddenCursorOnExit() { screen.set_cursor_shape(CursorShape::hidden); }
};

}  // namespace

std::string input_field(TextScreen& screen, KeySource& keys) {
  HiddenCursorOnExit guard{screen};
  return Field(screen, keys).run();
}

std::optional<std::string> read_answer(std::string_view line) {
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::string();
  if (line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return std::string(line.substr(i + 1));
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
    return std::string(line.substr(i + 1, close - i - 1));
  }
  const std::string_view value = line.substr(i);
  if (value.find(',') != std::string_view::npos) return std::nullopt;
  return std::string(value.substr(0, value.find_last_not_of(' ') + 1));
}

}  // namespace krv
