// KeyDecoder: terminal input bytes in, PC KeyStrings out.
//
// A terminal reports a key as a byte, a UTF-8 character or an escape sequence;
// the program wants what a PC keyboard buffer holds: one CP437 character, or
// NUL and the key's extended code. The decoder is a pure object: it reads no
// clock and no device, so the caller passes in when the bytes came and when
// time has passed, and every case can be replayed in a test.
//
// Choices worth knowing:
// - Time counts only when the input was seen empty. feed() takes bytes as
//   they are read, whenever that is; bytes that waited in the kernel while the
//   program was busy still belong to the ESC before them. Only advance(),
//   which the caller calls after a read found nothing waiting, decides by time.
// - ESC with nothing after it is the Esc key once the input has been quiet for
//   Options::lone_esc_ms. Once a sequence has begun (ESC [, ESC O) or a UTF-8
//   character is under way, it waits sequence_wait_ms for its end, since a
//   network hop splits sequences; one that never ends is dropped whole, none
//   of its bytes typed in.
// - The program gives Alt+key no meaning: ESC followed at once by any other
//   key is Esc and then that key (tmux and screen pass a quick Esc and letter
//   on as one ESC z).
// - SS3 A-D (ESC O A..D) are Ctrl+cursor keys on every terminal: the program
//   sets the normal cursor-key mode, where the plain cursor keys come as CSI
//   and only PuTTY's Ctrl+cursor keys come as SS3 (PuTTY may announce any
//   TERM, "xterm" by default).
// - st, outside keypad mode, sends CSI P, CSI 4 h and CSI J for Del, Ins and
//   Ctrl+End; they are read so for st's TERM family only (Options::st).
// - Shift, Alt and Meta on a key are dropped; Ctrl gives the PC's Ctrl code of
//   the key where the PC has one (Ctrl+Left NUL 115, Ctrl+Home NUL 119...).
// - CSI ... R is always a cursor position report: Shift/Ctrl+F3 in xterm's
//   CSI 1;m R form cannot be told from a report for row 1 and is dropped.
// - Unknown sequences, terminal replies and mouse reports are dropped whole;
//   none of their bytes becomes a character.
// - The terminal's answers to the program's queries never reach the decoder:
//   the ReportFilter takes them out first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "screen/keys.h"

namespace krv {

class KeyDecoder {
 public:
  // The lone-ESC gap of a terminal at hand.
  static constexpr std::int64_t quiet_gap_ms = 25;
  // The lone-ESC gap of a terminal reached over a network (telnet, ssh), whose
  // hops may hold up the rest of a sequence; terminal multiplexers wait as long.
  static constexpr std::int64_t network_gap_ms = 300;

  struct Options {
    bool utf8 = true;  // input is UTF-8 (mapped to CP437); false: bytes 128-255 are CP437 codes
    // A BBS caller's terminal: 0x7F is Backspace, as 0x08 is, until a 0x08
    // comes; from then on 0x7F is Del (SyncTERM and its kin send 0x08 for
    // Backspace and 0x7F for Delete; PuTTY, telnet and ssh in a terminal
    // window, tmux and screen send 0x7F for Backspace and ESC [ 3 ~ for Delete).
    bool bbs = false;
    // 0x7F is the Delete key; the decoder sets it on a BBS terminal at the
    // first 0x08.
    bool del_is_7f = false;
    bool st = false;  // st: CSI P, CSI 4 h, CSI J are Del, Ins, Ctrl+End
    // How long the input must be quiet before a lone ESC is the Esc key.
    std::int64_t lone_esc_ms = quiet_gap_ms;
  };

  // How long a begun sequence or character waits for its end before it is
  // dropped: long enough for a telnet or ssh hop that splits it.
  static constexpr std::int64_t sequence_wait_ms = 500;
  // An escape sequence longer than this is abandoned; the rest of it, up to
  // its final byte, is discarded.
  static constexpr std::size_t max_sequence = 32;

  // Options for a TERM value and whether the locale is UTF-8. The BBS
  // terminals (syncterm, ansi-bbs, pc3, ansi, pcansi) pass CP437 through and
  // are bbs; the st family (st, st-256color...) is st.
  static Options options_for(std::string_view term, bool locale_utf8);

  explicit KeyDecoder(Options o);

  // Bytes read at time now_ms (monotonic milliseconds). Decides nothing by
  // time: the bytes may have waited to be read.
  void feed(std::string_view bytes, std::int64_t now_ms);
  // The input was seen empty at now_ms, so no byte came since the last one
  // read: decides a lone ESC, gives up a stale partial sequence.
  void advance(std::int64_t now_ms);
  // When advance() must be called because something is undecided; nullopt if nothing is.
  std::optional<std::int64_t> deadline() const;

  // The keyboard buffer holds this many keys; what comes while it is full is
  // dropped, as a PC's BIOS dropped keys (with a beep) when its buffer was.
  static constexpr std::size_t type_ahead = 32 * 1024;
  // Whether keys were dropped for want of room since the last call.
  bool take_overflow() { return std::exchange(overflowed_, false); }

  bool has_key() const;
  // The oldest decoded key; the empty KeyString if there is none.
  KeyString pop_key();
  // Drops the decoded keys and anything undecided, as a break empties the keyboard buffer.
  void clear();

 private:
  void take(unsigned char b);
  void settle(bool quiet);

  Options options_;
  std::string pending_;      // bytes of an undecided escape sequence or UTF-8 character
  bool discarding_ = false;  // inside an overlong sequence, dropping it up to its final byte
  bool after_cr_ = false;    // the last byte was a CR: an LF or NUL right after it belongs to it
  bool overflowed_ = false;  // keys were dropped since take_overflow()
  std::int64_t last_byte_ms_ = 0;
  std::deque<KeyString> keys_;
};

}  // namespace krv
