#include "terminal/key_decoder.h"

#include <algorithm>
#include <vector>

#include "screen/cp437.h"
#include "terminal/term_names.h"

namespace krv {
namespace {

constexpr unsigned char kEsc = 0x1B;

// A PC key: a character (ch != 0), or NUL and an extended code.
struct PcKey {
  unsigned char ch;
  unsigned char ext;
  friend constexpr bool operator==(PcKey, PcKey) = default;
};
constexpr PcKey chr(char c) { return {static_cast<unsigned char>(c), 0}; }
// An extended code of the PC keyboard, one of pc:: (screen/keys.h).
constexpr PcKey ext(unsigned char code) { return {0, code}; }
// In the Ctrl column: holding Ctrl gives the same key (the PC has no Ctrl code for it).
constexpr PcKey kSame{0, 0};

KeyString key_string(PcKey k) {
  if (k.ch != 0) return KeyString(1, static_cast<char>(k.ch));
  return KeyString{'\0', static_cast<char>(k.ext)};
}

// How a sequence begins: ESC [ (CSI), ESC O (SS3), or ESC [ [ (the Linux console's F1-F5).
enum class Intro : unsigned char { csi, ss3, csi_bracket };
struct SequenceRow {
  Intro intro;
  int number;  // the first parameter of CSI n ~ (and of rxvt's CSI n ^ / $ / @); 0 for letter finals
  char final;  // '~' for every numbered key
  PcKey key;
  PcKey ctrl;  // the key with Ctrl held
};

// st outside keypad mode (where the program leaves it): Del, Ins and Ctrl+End
// as the editing sequences it sends, exactly these bytes after ESC [. Other
// terminals send none of them as a key (CSI P there is xterm's F1 form).
struct StRow {
  std::string_view rest;
  PcKey key;
};
constexpr StRow kStSequences[] = {
    {"P", ext(pc::del)},
    {"4h", ext(pc::ins)},
    {"J", ext(pc::ctrl_end)},
};

using enum Intro;

// Every key sequence the decoder knows. Modifier parameters (CSI 1;5D, CSI 3;2~,
// SS3 2P) and rxvt's modifier finals are read off before the look-up.
constexpr SequenceRow kSequences[] = {
    // Cursor keys: CSI in the normal cursor-key mode the program sets. There
    // SS3 A-D can only be Ctrl+cursor keys: PuTTY sends them so, whatever
    // TERM it announces (often "xterm").
    {csi, 0, 'A', ext(pc::up), ext(pc::ctrl_up)},
    {csi, 0, 'B', ext(pc::down), ext(pc::ctrl_down)},
    {csi, 0, 'C', ext(pc::right), ext(pc::ctrl_right)},
    {csi, 0, 'D', ext(pc::left), ext(pc::ctrl_left)},
    {ss3, 0, 'A', ext(pc::ctrl_up), kSame},
    {ss3, 0, 'B', ext(pc::ctrl_down), kSame},
    {ss3, 0, 'C', ext(pc::ctrl_right), kSame},
    {ss3, 0, 'D', ext(pc::ctrl_left), kSame},
    // rxvt: Shift+cursor as CSI a-d, Ctrl+cursor as SS3 a-d.
    {csi, 0, 'a', ext(pc::up), ext(pc::ctrl_up)},
    {csi, 0, 'b', ext(pc::down), ext(pc::ctrl_down)},
    {csi, 0, 'c', ext(pc::right), ext(pc::ctrl_right)},
    {csi, 0, 'd', ext(pc::left), ext(pc::ctrl_left)},
    {ss3, 0, 'a', ext(pc::ctrl_up), kSame},
    {ss3, 0, 'b', ext(pc::ctrl_down), kSame},
    {ss3, 0, 'c', ext(pc::ctrl_right), kSame},
    {ss3, 0, 'd', ext(pc::ctrl_left), kSame},
    // Home, End and the keypad's centre key, xterm style.
    {csi, 0, 'H', ext(pc::home), ext(pc::ctrl_home)},
    {ss3, 0, 'H', ext(pc::home), ext(pc::ctrl_home)},
    {csi, 0, 'F', ext(pc::end), ext(pc::ctrl_end)},
    {ss3, 0, 'F', ext(pc::end), ext(pc::ctrl_end)},
    {csi, 0, 'E', ext(pc::centre), kSame},
    {ss3, 0, 'E', ext(pc::centre), kSame},
    {csi, 0, 'G', ext(pc::centre), kSame},  // the Linux console
    // SyncTERM's own: End, PgUp, PgDn, Ins, and the back tab everybody sends.
    {csi, 0, 'K', ext(pc::end), ext(pc::ctrl_end)},
    {csi, 0, 'V', ext(pc::pgup), ext(pc::ctrl_pgup)},
    {csi, 0, 'U', ext(pc::pgdn), ext(pc::ctrl_pgdn)},
    {csi, 0, '@', ext(pc::ins), ext(pc::ctrl_ins)},
    {csi, 0, 'Z', ext(pc::shift_tab), kSame},
    // The editing block as CSI n ~: 1 and 4 (Linux console, PuTTY, screen), 7 and 8 (rxvt).
    {csi, 1, '~', ext(pc::home), ext(pc::ctrl_home)},
    {csi, 2, '~', ext(pc::ins), ext(pc::ctrl_ins)},
    {csi, 3, '~', ext(pc::del), ext(pc::ctrl_del)},
    {csi, 4, '~', ext(pc::end), ext(pc::ctrl_end)},
    {csi, 5, '~', ext(pc::pgup), ext(pc::ctrl_pgup)},
    {csi, 6, '~', ext(pc::pgdn), ext(pc::ctrl_pgdn)},
    {csi, 7, '~', ext(pc::home), ext(pc::ctrl_home)},
    {csi, 8, '~', ext(pc::end), ext(pc::ctrl_end)},
    // F1-F4: SS3 P-S (xterm), CSI 1;m P (xterm with modifiers; no R, see the header),
    // CSI [ A-E (Linux console), CSI 11~-14~ (rxvt, PuTTY, SyncTERM).
    {ss3, 0, 'P', ext(pc::f(1)), ext(pc::ctrl_f(1))},
    {ss3, 0, 'Q', ext(pc::f(2)), ext(pc::ctrl_f(2))},
    {ss3, 0, 'R', ext(pc::f(3)), ext(pc::ctrl_f(3))},
    {ss3, 0, 'S', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi, 0, 'P', ext(pc::f(1)), ext(pc::ctrl_f(1))},
    {csi, 0, 'Q', ext(pc::f(2)), ext(pc::ctrl_f(2))},
    {csi, 0, 'S', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi_bracket, 0, 'A', ext(pc::f(1)), ext(pc::ctrl_f(1))},
    {csi_bracket, 0, 'B', ext(pc::f(2)), ext(pc::ctrl_f(2))},
    {csi_bracket, 0, 'C', ext(pc::f(3)), ext(pc::ctrl_f(3))},
    {csi_bracket, 0, 'D', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi_bracket, 0, 'E', ext(pc::f(5)), ext(pc::ctrl_f(5))},
    {csi, 11, '~', ext(pc::f(1)), ext(pc::ctrl_f(1))},
    {csi, 12, '~', ext(pc::f(2)), ext(pc::ctrl_f(2))},
    {csi, 13, '~', ext(pc::f(3)), ext(pc::ctrl_f(3))},
    {csi, 14, '~', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi, 15, '~', ext(pc::f(5)), ext(pc::ctrl_f(5))},
    {csi, 17, '~', ext(pc::f(6)), ext(pc::ctrl_f(6))},
    {csi, 18, '~', ext(pc::f(7)), ext(pc::ctrl_f(7))},
    {csi, 19, '~', ext(pc::f(8)), ext(pc::ctrl_f(8))},
    {csi, 20, '~', ext(pc::f(9)), ext(pc::ctrl_f(9))},
    {csi, 21, '~', ext(pc::f(10)), ext(pc::ctrl_f(10))},
    {csi, 23, '~', ext(pc::f(11)), ext(pc::ctrl_f(11))},
    {csi, 24, '~', ext(pc::f(12)), ext(pc::ctrl_f(12))},
    // Shift+F3 to Shift+F10 of the Linux console and rxvt (their F13-F20).
    {csi, 25, '~', ext(pc::f(3)), ext(pc::ctrl_f(3))},
    {csi, 26, '~', ext(pc::f(4)), ext(pc::ctrl_f(4))},
    {csi, 28, '~', ext(pc::f(5)), ext(pc::ctrl_f(5))},
    {csi, 29, '~', ext(pc::f(6)), ext(pc::ctrl_f(6))},
    {csi, 31, '~', ext(pc::f(7)), ext(pc::ctrl_f(7))},
    {csi, 32, '~', ext(pc::f(8)), ext(pc::ctrl_f(8))},
    {csi, 33, '~', ext(pc::f(9)), ext(pc::ctrl_f(9))},
    {csi, 34, '~', ext(pc::f(10)), ext(pc::ctrl_f(10))},
    // The keypad in application mode gives what it gives in numeric mode.
    {ss3, 0, 'M', chr('\r'), kSame},
    {ss3, 0, 'I', chr('\t'), kSame},
    {ss3, 0, 'j', chr('*'), kSame},
    {ss3, 0, 'k', chr('+'), kSame},
    {ss3, 0, 'l', chr(','), kSame},
    {ss3, 0, 'm', chr('-'), kSame},
    {ss3, 0, 'n', chr('.'), kSame},
    {ss3, 0, 'o', chr('/'), kSame},
    {ss3, 0, 'X', chr('='), kSame},
    {ss3, 0, 'p', chr('0'), kSame},
    {ss3, 0, 'q', chr('1'), kSame},
    {ss3, 0, 'r', chr('2'), kSame},
    {ss3, 0, 's', chr('3'), kSame},
    {ss3, 0, 't', chr('4'), kSame},
    {ss3, 0, 'u', chr('5'), kSame},
    {ss3, 0, 'v', chr('6'), kSame},
    {ss3, 0, 'w', chr('7'), kSame},
    {ss3, 0, 'x', chr('8'), kSame},
    {ss3, 0, 'y', chr('9'), kSame},
};

// ECMA-48 byte classes of a control sequence.
constexpr bool is_parameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
constexpr bool is_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
constexpr bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta.
constexpr bool has_ctrl(int modifier) { return modifier >= 2 && ((modifier - 1) & 4) != 0; }

// The numeric parameters of a sequence; nullopt for private (<=>?) or
// sub-parameter (:) forms, which no key of ours uses: replies and the like.
std::optional<std::vector<int>> numbers_of(std::string_view params) {
  std::vector<int> out;
  if (params.empty()) return out;
  out.push_back(0);
  for (char c : params) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      out.back() = std::min(out.back() * 10 + (c - '0'), 99999);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// What the bytes at the front of the pending input come to.
struct Decision {
  bool wait = false;          // undecided until more bytes come or the input is quiet
  std::size_t used = 0;       // bytes of the pending input decided
  KeyString key;              // empty: the bytes are dropped
  bool discard_rest = false;  // an overlong sequence: drop the rest of it too
};

Decision wait_more() { return {true, 0, {}, false}; }
Decision done(std::size_t used, PcKey key) { return {false, used, key_string(key), false}; }
Decision drop(std::size_t used) { return {false, used, {}, false}; }

Decision decide_byte(const KeyDecoder::Options& options, unsigned char b) {
  if (b == '\0') return done(1, ext(pc::ctrl_at));
  if (b == '\r' || b == '\n') return done(1, chr('\r'));
  if (b == 0x7F) return done(1, options.del_is_7f ? ext(pc::del) : chr('\b'));
  return done(1, PcKey{b, 0});
}

Decision decide_sequence(const KeyDecoder::Options& options, std::string_view seq, bool quiet) {
  const bool is_csi = seq[1] == '[';
  // ESC [ or ESC O alone: a sequence whose rest never came.
  if (seq.size() == 2) return quiet ? drop(2) : wait_more();

  if (is_csi && seq[2] == '[') {
    if (seq.size() == 3) return quiet ? drop(3) : wait_more();
    const auto last = static_cast<unsigned char>(seq[3]);
    if (!is_final(last)) return drop(3);
    const auto* row = std::find_if(std::begin(kSequences), std::end(kSequences), [&](const SequenceRow& r) {
      return r.intro == csi_bracket && r.final == static_cast<char>(last);
    });
    return row == std::end(kSequences) ? drop(4) : done(4, row->key);
  }

  std::size_t i = 2;
  while (i < seq.size() && is_parameter(static_cast<unsigned char>(seq[i]))) ++i;
  const std::size_t params_end = i;
  // rxvt ends Shift+key with '$', which ECMA-48 counts as an intermediate byte;
  // no key sends a real intermediate, so '$' is taken as a final byte.
  const auto ends = [&](unsigned char c) { return is_final(c) || (is_csi && c == '$'); };
  while (is_csi && i < seq.size() && is_intermediate(static_cast<unsigned char>(seq[i])) &&
         !ends(static_cast<unsigned char>(seq[i]))) {
    ++i;
  }
  if (i == seq.size()) {
    if (seq.size() >= KeyDecoder::max_sequence) return {false, seq.size(), {}, true};
    return quiet ? drop(seq.size()) : wait_more();
  }
  const auto last = static_cast<unsigned char>(seq[i]);
  if (!ends(last)) {
    // A byte that cannot be in a sequence cuts it short and is read as itself.
    return drop(i);
  }
  if (is_csi && last == 'M' && i == 2) {
    // An X10 mouse report: CSI M and three raw bytes.
    if (seq.size() < 6) return quiet ? drop(seq.size()) : wait_more();
    return drop(6);
  }
  const std::size_t used = i + 1;
  if (options.st && is_csi) {
    const std::string_view rest = seq.substr(2, used - 2);
    for (const StRow& r : kStSequences)
      if (r.rest == rest) return done(used, r.key);
  }
  if (i != params_end) return drop(used);  // intermediates: no key sends them
  const auto numbers = numbers_of(seq.substr(2, params_end - 2));
  if (!numbers) return drop(used);
  const std::vector<int>& p = *numbers;

  int number = 0;
  int modifier = 1;
  char final = static_cast<char>(last);
  bool ctrl = false;
  if (is_csi && !p.empty() && (final == '~' || final == '^' || final == '$' || final == '@')) {
    // CSI n ~ with xterm's modifier, or rxvt's CSI n ^ (Ctrl), $ (Shift), @ (Ctrl+Shift).
    number = p[0];
    if (p.size() > 1) modifier = p[1];
    if (p.size() > 2) return drop(used);
    ctrl = final == '^' || final == '@';
    final = '~';
  } else if (p.size() == 1 && !is_csi) {
    modifier = p[0];  // SS3 m P, the modifier alone
  } else if (!p.empty()) {
    // CSI 1;m A and SS3 1;m A: the first parameter is the default 1.
    if (p[0] > 1 || p.size() > 2) return drop(used);
    if (p.size() > 1) modifier = p[1];
  }
  ctrl = ctrl || has_ctrl(modifier);

  const Intro intro = is_csi ? Intro::csi : Intro::ss3;
  const auto* row = std::find_if(std::begin(kSequences), std::end(kSequences), [&](const SequenceRow& r) {
    return r.intro == intro && r.number == number && r.final == final;
  });
  if (row == std::end(kSequences)) return drop(used);
  return done(used, ctrl && row->ctrl != kSame ? row->ctrl : row->key);
}

Decision decide_escape(const KeyDecoder::Options& options, std::string_view seq, bool quiet) {
  const PcKey esc = chr('\x1b');
  if (seq.size() == 1) return quiet ? done(1, esc) : wait_more();
  const auto second = static_cast<unsigned char>(seq[1]);
  if (second == '[' || second == 'O') return decide_sequence(options, seq, quiet);
  if (second == kEsc) {
    // ESC ESC [ ... is Alt with a cursor or function key (rxvt): the key itself.
    if (seq.size() == 2) return quiet ? done(1, esc) : wait_more();
    if (seq[2] != '[' && seq[2] != 'O') return done(1, esc);
    Decision d = decide_sequence(options, seq.substr(1), quiet);
    if (!d.wait) ++d.used;
    return d;
  }
  // The program gives Alt+key no meaning: ESC and a key that came with it
  // (tmux and screen pass Esc and a quick next key on together) are Esc, then
  // that key.
  return done(1, esc);
}

Decision decide_utf8(std::string_view pending, bool quiet) {
  const Utf8Char c = decode_utf8(pending);
  if (c.kind == Utf8Char::Kind::cut_short) return quiet ? drop(c.length) : wait_more();
  // The bytes before the one that does not fit go; that one is read anew.
  if (c.kind == Utf8Char::Kind::broken) return drop(c.length);
  const int code = unicode_to_cp437(c.code_point);
  // Codes below 32 are the glyphs of control keys; typing the glyph (a pasted
  // arrow or note) must not act as Esc or Enter. A character CP437 lacks is refused.
  if (code < 32) return drop(c.length);
  return done(c.length, PcKey{static_cast<unsigned char>(code), 0});
}

Decision decide(const KeyDecoder::Options& options, std::string_view pending, bool quiet) {
  const auto first = static_cast<unsigned char>(pending[0]);
  if (first == kEsc) return decide_escape(options, pending, quiet);
  if (first >= 0x80 && options.utf8) return decide_utf8(pending, quiet);
  return decide_byte(options, first);
}

}  // namespace

KeyDecoder::Options KeyDecoder::options_for(std::string_view term, bool locale_utf8) {
  Options o;
  o.bbs = is_bbs_term(term);
  o.utf8 = locale_utf8 && !o.bbs;
  o.st = is_st_term(term);
  return o;
}

KeyDecoder::KeyDecoder(Options o) : options_(o) {}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  // No time is decided here: bytes read late may have been waiting all along,
  // and only advance() knows the input was really quiet.
  if (bytes.empty()) return;
  last_byte_ms_ = now_ms;
  for (char c : bytes) take(static_cast<unsigned char>(c));
}

void KeyDecoder::advance(std::int64_t now_ms) {
  const auto due = deadline();
  if (!due || now_ms < *due) return;
  discarding_ = false;
  settle(true);
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  if (pending_.empty() && !discarding_) return std::nullopt;
  // Only ESC (or ESC ESC) can still be the Esc key; anything longer is a
  // sequence or a character under way, which a network hop may hold up.
  const bool lone_esc = !discarding_ && pending_.find_first_not_of(static_cast<char>(kEsc)) == std::string::npos;
  return last_byte_ms_ + (lone_esc ? options_.lone_esc_ms : sequence_wait_ms);
}

bool KeyDecoder::has_key() const { return !keys_.empty(); }

KeyString KeyDecoder::pop_key() {
  if (keys_.empty()) return {};
  KeyString k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

void KeyDecoder::clear() {
  keys_.clear();
  pending_.clear();
  discarding_ = false;
  after_cr_ = false;
}

void KeyDecoder::take(unsigned char b) {
  if (discarding_) {
    if (is_parameter(b) || is_intermediate(b)) return;
    discarding_ = false;
    if (is_final(b)) return;
    // Anything else ends the sequence and is read as itself.
  }
  pending_.push_back(static_cast<char>(b));
  settle(false);
}

void KeyDecoder::settle(bool quiet) {
  while (!pending_.empty()) {
    const auto first = static_cast<unsigned char>(pending_[0]);
    if (after_cr_ && (first == '\n' || first == '\0')) {
      // CR LF and CR NUL are what terminals and telnet send for one Enter.
      after_cr_ = false;
      pending_.erase(0, 1);
      continue;
    }
    const Decision d = decide(options_, pending_, quiet);
    if (d.wait) return;
    pending_.erase(0, d.used);
    if (!d.key.empty()) {
      if (keys_.size() < type_ahead) {
        keys_.push_back(d.key);
      } else {
        overflowed_ = true;
      }
    }
    if (first == '\b' && options_.bbs) options_.del_is_7f = true;
    if (d.discard_rest) discarding_ = true;
    after_cr_ = first == '\r';
  }
}

}  // namespace krv
