#include "terminal/key_decoder.h"

#include <algorithm>
#include <vector>

#include "screen/cp437.h"
#include "terminal/key_table.h"
#include "terminal/term_names.h"

namespace krv {
namespace {

using namespace key_table;

constexpr unsigned char kEsc = 0x1B;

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
