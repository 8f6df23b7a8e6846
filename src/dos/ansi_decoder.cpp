#include "dos/ansi_decoder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "screen/colours.h"

namespace krv {

namespace {

// What a byte is to the parser. The states only ever look at the class.
enum class ByteClass : std::uint8_t {
  control,       // 0x00-0x1F but ESC, and 0x7F
  escape,        // 0x1B
  intermediate,  // 0x20-0x2F
  digit,         // 0-9
  colon,         // ':' (sub-parameters, which ANSI.SYS never knew)
  semicolon,     // ';'
  marker,        // '<' '=' '>' '?'
  left_bracket,  // '['
  final_byte,    // 0x40-0x7E but '['
  high,          // 0x80-0xFF
};
constexpr int kClasses = 10;
constexpr int kStates = 5;

constexpr ByteClass classify(std::uint8_t b) {
  if (b == 0x1B) return ByteClass::escape;
  if (b < 0x20 || b == 0x7F) return ByteClass::control;
  if (b < 0x30) return ByteClass::intermediate;
  if (b < 0x3A) return ByteClass::digit;
  if (b == 0x3A) return ByteClass::colon;
  if (b == 0x3B) return ByteClass::semicolon;
  if (b < 0x40) return ByteClass::marker;
  if (b == '[') return ByteClass::left_bracket;
  if (b < 0x80) return ByteClass::final_byte;
  return ByteClass::high;
}

}  // namespace

// The parser as data: for each state and byte class, what to do and where to go.
// A sequence that goes wrong (a control byte, a byte above 0x7F, an
// intermediate or a misplaced marker inside it) is abandoned without a trace;
// an ESC inside one starts a fresh sequence, so art cut short in one place
// does not lose the next sequence too.
void AnsiDecoder::step(std::uint8_t byte) {
  using S = State;
  struct Entry {
    Action action;
    State next;
  };
  // Columns: control, escape, intermediate, digit, colon, semicolon, marker,
  // left_bracket, final_byte, high.
  // clang-format off
  static constexpr Entry kTable[kStates][kClasses] = {
      // ground
      {{Action::execute, S::ground}, {Action::none, S::escape}, {Action::print, S::ground},
       {Action::print, S::ground}, {Action::print, S::ground}, {Action::print, S::ground},
       {Action::print, S::ground}, {Action::print, S::ground}, {Action::print, S::ground},
       {Action::print, S::ground}},
      // escape: only ESC [ means anything to ANSI.SYS
      {{Action::none, S::ground}, {Action::none, S::escape}, {Action::none, S::ground},
       {Action::none, S::ground}, {Action::none, S::ground}, {Action::none, S::ground},
       {Action::none, S::ground}, {Action::csi_start, S::csi_entry}, {Action::none, S::ground},
       {Action::none, S::ground}},
      // csi_entry: a private marker may come first
      {{Action::none, S::ground}, {Action::none, S::escape}, {Action::none, S::csi_ignore},
       {Action::digit, S::csi_param}, {Action::none, S::csi_ignore}, {Action::separator, S::csi_param},
       {Action::marker, S::csi_param}, {Action::dispatch, S::ground}, {Action::dispatch, S::ground},
       {Action::none, S::ground}},
      // csi_param
      {{Action::none, S::ground}, {Action::none, S::escape}, {Action::none, S::csi_ignore},
       {Action::digit, S::csi_param}, {Action::none, S::csi_ignore}, {Action::separator, S::csi_param},
       {Action::none, S::csi_ignore}, {Action::dispatch, S::ground}, {Action::dispatch, S::ground},
       {Action::none, S::ground}},
      // csi_ignore: a sequence we do not know, swallowed up to its final byte
      {{Action::none, S::ground}, {Action::none, S::escape}, {Action::none, S::csi_ignore},
       {Action::none, S::csi_ignore}, {Action::none, S::csi_ignore}, {Action::none, S::csi_ignore},
       {Action::none, S::csi_ignore}, {Action::none, S::ground}, {Action::none, S::ground},
       {Action::none, S::ground}},
  };
  // clang-format on

  const Entry& t = kTable[static_cast<int>(state_)][static_cast<int>(classify(byte))];
  state_ = t.next;
  switch (t.action) {
    case Action::none:
      break;
    case Action::print:
      print(byte);
      break;
    case Action::execute:
      execute(byte);
      break;
    case Action::csi_start:
      params_[0] = -1;
      param_count_ = 1;
      marker_ = 0;
      broken_ = false;
      break;
    case Action::marker:
      marker_ = byte;
      break;
    case Action::digit: {
      int& p = params_[param_count_ - 1];
      p = (p < 0 ? 0 : p) * 10 + (byte - '0');
      if (p > kMaxParamValue) {
        broken_ = true;
        p = kMaxParamValue;
      }
      break;
    }
    case Action::separator:
      if (param_count_ == kMaxParams) {
        broken_ = true;
      } else {
        params_[param_count_++] = -1;
      }
      break;
    case Action::dispatch:
      if (!broken_) dispatch(byte);
      break;
  }
}

AnsiDecoder::AnsiDecoder(TextScreen& screen) : screen_(screen) {}

void AnsiDecoder::reset(std::uint8_t attr) {
  state_ = State::ground;
  wrap_ = true;
  fg_ = attr & 7;
  bold_ = (attr & 8) != 0;
  bg_ = (attr >> 4) & 7;
  blink_ = (attr & 0x80) != 0;
  bright_ = reverse_ = conceal_ = false;
  settle_pending_wrap();
}

void AnsiDecoder::feed(std::string_view bytes) {
  settle_pending_wrap();
  for (unsigned char b : bytes) step(b);
}

std::string AnsiDecoder::take_replies() { return std::exchange(replies_, std::string()); }

bool AnsiDecoder::take_bell() { return std::exchange(bell_, false); }

std::uint8_t AnsiDecoder::attr() const {
  int fg = reverse_ ? bg_ : fg_;
  const int bg = reverse_ ? fg_ : bg_;
  if (bold_ || bright_) fg |= 8;
  if (conceal_) fg = bg;
  return static_cast<std::uint8_t>(fg | (bg << 4) | (blink_ ? 0x80 : 0));
}

// The Console leaves its cursor in column 81 after a text that filled its row;
// the DOS console had no such column, the next output starts on the next row.
void AnsiDecoder::settle_pending_wrap() {
  if (screen_.col() != kPendingWrap) return;
  screen_.set_cursor(screen_.row(), 1);
  line_feed();
}

void AnsiDecoder::line_feed() {
  if (screen_.row() == kRows) {
    screen_.scroll_up(1, kRows, attr());
  } else {
    screen_.set_cursor(screen_.row() + 1, screen_.col());
  }
}

void AnsiDecoder::print(std::uint8_t ch) {
  const int row = screen_.row();
  const int col = screen_.col();
  screen_.put(row, col, Cell{ch, attr()});
  if (col < kCols) {
    screen_.set_cursor(row, col + 1);
  } else if (wrap_) {
    screen_.set_cursor(row, 1);
    line_feed();
  }
}

void AnsiDecoder::execute(std::uint8_t ch) {
  const int row = screen_.row();
  const int col = screen_.col();
  switch (ch) {
    case '\r':
      screen_.set_cursor(row, 1);
      break;
    case '\n':
      line_feed();
      break;
    case '\b':
      screen_.set_cursor(row, std::max(col - 1, 1));
      break;
    case '\t':
      screen_.set_cursor(row, std::min((col - 1) / 8 * 8 + 9, kCols));
      break;
    case '\a':
      bell_ = true;
      break;
    default:
      print(ch);  // the glyph CP437 has for the code
      break;
  }
}

int AnsiDecoder::param(int i, int fallback) const {
  if (i >= param_count_ || params_[i] < 0) return fallback;
  return params_[i];
}

void AnsiDecoder::dispatch(std::uint8_t final_byte) {
  if (marker_ != 0) {
    // Only the line-wrap mode, in its DEC (?) and ANSI.SYS (=) spellings.
    if ((marker_ == '?' || marker_ == '=') && (final_byte == 'h' || final_byte == 'l')) {
      set_mode(final_byte == 'h');
    }
    return;
  }
  const int row = screen_.row();
  const int col = screen_.col();
  const int n = std::max(param(0, 1), 1);
  switch (final_byte) {
    case 'H':
    case 'f':
      screen_.set_cursor(std::clamp(param(0, 1), 1, kRows), std::clamp(param(1, 1), 1, kCols));
      break;
    case 'A':
      screen_.set_cursor(std::max(row - n, 1), col);
      break;
    case 'B':
      screen_.set_cursor(std::min(row + n, kRows), col);
      break;
    case 'C':
      screen_.set_cursor(row, std::min(col + n, kCols));
      break;
    case 'D':
      screen_.set_cursor(row, std::max(col - n, 1));
      break;
    case 'J':
      erase_display(param(0, 0));
      break;
    case 'K':
      erase_line(param(0, 0));
      break;
    case 'm':
      select_graphic_rendition();
      break;
    case 's':
      saved_row_ = row;
      saved_col_ = col;
      break;
    case 'u':
      screen_.set_cursor(saved_row_, saved_col_);
      break;
    case 'n':
      if (param(0, 0) == 6) {
        char reply[24];
        std::snprintf(reply, sizeof reply, "\x1b[%d;%dR", row, col);
        replies_ += reply;
      }
      break;
    default:
      break;
  }
}

void AnsiDecoder::set_mode(bool on) {
  for (int i = 0; i < param_count_; ++i) {
    if (param(i, 0) == 7) wrap_ = on;
  }
}

void AnsiDecoder::erase_display(int how) {
  const int row = screen_.row();
  const std::uint8_t a = attr();
  switch (how) {
    case 0:
      erase_line(0);
      for (int r = row + 1; r <= kRows; ++r) screen_.fill(r, 1, kCols, a);
      break;
    case 1:
      for (int r = 1; r < row; ++r) screen_.fill(r, 1, kCols, a);
      erase_line(1);
      break;
    case 2:
      // ANSI.SYS homes the cursor as it clears; pictures rely on that.
      for (int r = 1; r <= kRows; ++r) screen_.fill(r, 1, kCols, a);
      screen_.set_cursor(1, 1);
      break;
    default:
      break;
  }
}

void AnsiDecoder::erase_line(int how) {
  const int row = screen_.row();
  const int col = screen_.col();
  switch (how) {
    case 0:
      screen_.fill(row, col, kCols, attr());
      break;
    case 1:
      screen_.fill(row, 1, col, attr());
      break;
    case 2:
      screen_.fill(row, 1, kCols, attr());
      break;
    default:
      break;
  }
}

void AnsiDecoder::select_graphic_rendition() {
  for (int i = 0; i < param_count_; ++i) {
    const int p = param(i, 0);
    if (p >= 30 && p <= 37) {
      fg_ = dos_colour(p - 30);
      bright_ = false;
    } else if (p >= 90 && p <= 97) {
      fg_ = dos_colour(p - 90);
      bright_ = true;
    } else if (p >= 40 && p <= 47) {
      bg_ = dos_colour(p - 40);
    } else {
      // clang-format off
      switch (p) {
        case 0:
          fg_ = 7;
          bg_ = 0;
          bold_ = bright_ = blink_ = reverse_ = conceal_ = false;
          break;
        case 1: bold_ = true; break;
        case 5: blink_ = true; break;
        case 7: reverse_ = true; break;
        case 8: conceal_ = true; break;
        case 22: bold_ = false; break;
        case 25: blink_ = false; break;
        case 27: reverse_ = false; break;
        case 28: conceal_ = false; break;
        case 39:
          fg_ = 7;
          bright_ = false;
          break;
        case 49: bg_ = 0; break;
        default: break;
      }
      // clang-format on
    }
  }
}

}  // namespace krv
