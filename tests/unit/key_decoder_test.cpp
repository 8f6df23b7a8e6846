#include "terminal/key_decoder.h"
#include "terminal/report_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace krv {
namespace {

using namespace std::string_literals;
using Keys = std::vector<KeyString>;

#define ESC "\x1b"
#define CSI "\x1b["
#define SS3 "\x1bO"

KeyString k(std::string_view s) { return KeyString(s); }
KeyString ch(unsigned char c) { return KeyString(1, static_cast<char>(c)); }
KeyString ext(int code) { return KeyString{'\0', static_cast<char>(code)}; }
KeyString f(int n) { return key::function(n); }

const KeyString up = k(key::up), down = k(key::down), left = k(key::left), right = k(key::right);
const KeyString home = k(key::home), end = k(key::end), pgup = k(key::pgup), pgdn = k(key::pgdn);
const KeyString ins = k(key::ins), del = k(key::del), enter = k(key::enter), esc = k(key::esc);
const KeyString backspace = k(key::backspace), tab = k(key::tab);
const KeyString ctrl_left = k(key::ctrl_left), ctrl_right = k(key::ctrl_right), ctrl_end = k(key::ctrl_end);

// A terminal as the program meets it: its TERM and whether the locale is UTF-8.
struct Terminal {
  const char* term;
  bool utf8_locale;
};
constexpr Terminal xterm{"xterm-256color", true};
constexpr Terminal xterm_cp437{"xterm", false};
constexpr Terminal rxvt{"rxvt-unicode-256color", true};
constexpr Terminal linux_console{"linux", true};
constexpr Terminal tmux{"tmux-256color", true};
constexpr Terminal screen{"screen", true};
constexpr Terminal putty{"putty", true};
constexpr Terminal syncterm{"syncterm", true};
constexpr Terminal st{"st-256color", true};
// PuTTY as it comes by default, announcing itself as an xterm.
constexpr Terminal putty_as_xterm{"xterm", true};
// As a telnet terminal-type exchange may deliver the name.
constexpr Terminal syncterm_capitals{"SYNCTERM", true};
constexpr Terminal kFamilies[] = {xterm, xterm_cp437, rxvt, linux_console, tmux, screen, putty, syncterm, st};

KeyDecoder decoder_for(Terminal t) { return KeyDecoder(KeyDecoder::options_for(t.term, t.utf8_locale)); }

Keys drain(KeyDecoder& d) {
  Keys out;
  while (d.has_key()) out.push_back(d.pop_key());
  return out;
}

std::string shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x21 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

struct Row {
  Terminal terminal;
  std::string bytes;
  Keys keys;
};

// Every key the program looks at, as each terminal family sends it, and the
// bytes that must come to nothing. Where a family sends a key exactly as a
// plainer key (the Linux console's Ctrl+cursor keys are the cursor keys), it
// has no row for it.
std::vector<Row> key_rows() {
  // clang-format off
  std::vector<Row> rows = {
      // xterm and its likes (gnome-terminal, konsole, alacritty, kitty, foot...).
      {xterm, CSI "A", {up}},
      {xterm, CSI "B", {down}},
      {xterm, CSI "D", {left}},
      {xterm, CSI "C", {right}},
      // In the normal cursor-key mode the program sets, SS3 A-D are Ctrl+cursor keys.
      {xterm, SS3 "A" SS3 "B" SS3 "D" SS3 "C", {ext(141), ext(145), ctrl_left, ctrl_right}},
      {xterm, CSI "H", {home}},
      {xterm, CSI "F", {end}},
      {xterm, SS3 "H" SS3 "F", {home, end}},
      {xterm, CSI "5~", {pgup}},
      {xterm, CSI "6~", {pgdn}},
      {xterm, CSI "2~", {ins}},
      {xterm, CSI "3~", {del}},
      {xterm, CSI "1;5D", {ctrl_left}},
      {xterm, CSI "1;5C", {ctrl_right}},
      {xterm, CSI "1;5F", {ctrl_end}},
      {xterm, SS3 "P" SS3 "Q" SS3 "R" SS3 "S", {f(1), f(2), f(3), f(4)}},
      {xterm, CSI "15~" CSI "17~" CSI "18~", {f(5), f(6), f(7)}},
      {xterm, CSI "19~" CSI "20~" CSI "21~", {f(8), f(9), f(10)}},
      {xterm, "\x7f", {backspace}},
      {xterm, "\b", {backspace}},
      {xterm, "\t", {tab}},
      // Modifiers: Shift and Alt are dropped, Ctrl gives the PC's Ctrl code.
      {xterm, CSI "1;2P" CSI "1;2Q" CSI "1;2S", {f(1), f(2), f(4)}},
      {xterm, CSI "1;2A" CSI "1;3B" CSI "1;9D", {up, down, left}},
      {xterm, CSI "1;6D" CSI "1;7C" CSI "1;2F", {ctrl_left, ctrl_right, end}},
      {xterm, CSI "3;2~" CSI "3;5~" CSI "5;3~", {del, ext(147), pgup}},
      {xterm, CSI "1;5H" CSI "1;5A" CSI "15;5~", {ext(119), ext(141), ext(98)}},
      {xterm, SS3 "2P" SS3 "1;5D", {f(1), ctrl_left}},
      {xterm, CSI "23~" CSI "24~" CSI "Z", {ext(133), ext(134), ext(15)}},
      // The keypad in application mode.
      {xterm, SS3 "M", {enter}},
      {xterm, SS3 "p" SS3 "q" SS3 "r" SS3 "s" SS3 "t" SS3 "u" SS3 "v" SS3 "w" SS3 "x" SS3 "y",
       {ch('0'), ch('1'), ch('2'), ch('3'), ch('4'), ch('5'), ch('6'), ch('7'), ch('8'), ch('9')}},
      {xterm, SS3 "j" SS3 "k" SS3 "l" SS3 "m" SS3 "n" SS3 "o" SS3 "X",
       {ch('*'), ch('+'), ch(','), ch('-'), ch('.'), ch('/'), ch('=')}},
      // Enter: CR, LF, CR LF, CR NUL are one each.
      {xterm, "\r", {enter}},
      {xterm, "\n", {enter}},
      {xterm, "\r\n", {enter}},
      {xterm, "\r\0"s, {enter}},
      {xterm, "\r\r\n\n", {enter, enter, enter}},
      {xterm, "\r\nz\r\0z"s, {enter, ch('z'), enter, ch('z')}},
      {xterm, "\r" CSI "A", {enter, up}},
      {xterm, "\0"s, {ext(3)}},  // Ctrl+@ on its own
      // ESC and a key at once: the program has no Alt keys, so Esc and then the key.
      {xterm, ESC "x" ESC "X" ESC "1" ESC ";", {esc, ch('x'), esc, ch('X'), esc, ch('1'), esc, ch(';')}},
      {xterm, ESC "\r", {esc, enter}},
      {xterm, ESC "\x7f", {esc, backspace}},
      {xterm, ESC "\xc3\xbc", {esc, ch(0x81)}},
      {xterm, ESC ESC "[A", {up}},  // Alt+cursor up, rxvt style
      // Terminal replies, mouse reports, pasting marks and unknown sequences: nothing leaks.
      {xterm, CSI "12;40Rz", {ch('z')}},
      {xterm, CSI "1;2Rz", {ch('z')}},
      {xterm, CSI "Iz" CSI "Oz", {ch('z'), ch('z')}},
      {xterm, CSI "?62;22cz", {ch('z')}},
      {xterm, CSI ">41;330;0cz", {ch('z')}},
      {xterm, CSI "200~hi" CSI "201~", {ch('h'), ch('i')}},
      {xterm, CSI "M !!z", {ch('z')}},
      {xterm, CSI "M\xff\xff\xffz", {ch('z')}},
      {xterm, CSI "<0;10;5Mz" CSI "<0;10;5mz", {ch('z'), ch('z')}},
      {xterm, CSI "99~z" CSI "1;5Xz" CSI "2 qz" CSI "9Az", {ch('z'), ch('z'), ch('z'), ch('z')}},
      {xterm, CSI "27;5;13~z" CSI "97;5uz" CSI "1;5:1Dz", {ch('z'), ch('z'), ch('z')}},
      {xterm, SS3 "Zz" SS3 "5;5;5Pz", {ch('z'), ch('z')}},
      {xterm, CSI "1\r", {enter}},          // a sequence cut short by a key
      {xterm, CSI "1;5" ESC "[A", {up}},    // ... or by the next sequence
      // UTF-8 typed text, mapped to CP437.
      {xterm, "\xc3\xbc", {ch(0x81)}},                        // ü
      {xterm, "\xe2\x96\x88", {ch(0xDB)}},                    // █
      {xterm, "\xe2\x8c\x82", {ch(0x7F)}},                    // ⌂, a character like any other
      {xterm, "\xce\xb2\xc3\x9f", {ch(0xE1), ch(0xE1)}},      // β and ß share a glyph
      {xterm, "\xe2\x82\xacz", {ch('z')}},                    // € is not in CP437
      {xterm, "\xf0\x9f\x98\x80z", {ch('z')}},                // neither is an emoji
      {xterm, "\xe2\x86\x90\xe2\x99\xaaz", {ch('z')}},        // ← and ♪ are glyphs of Esc and Enter
      {xterm, "\xc3z\x80z\xffz\xf5z", {ch('z'), ch('z'), ch('z'), ch('z')}},  // broken and stray bytes
      {xterm, "\xc0\xafz\xe0\x80\x80z", {ch('z'), ch('z')}},                  // overlong forms
      {xterm, "\xed\xa0\x80z\xf4\x90\x80\x80z", {ch('z'), ch('z')}},          // surrogate, past U+10FFFF
      {xterm, "\xe2\x96z\xe2\x96\x88", {ch('z'), ch(0xDB)}},                  // cut short, then whole
      // The same terminal in a non-UTF-8 locale sends CP437.
      {xterm_cp437, "\x81\xdb\xc3\xbc", {ch(0x81), ch(0xDB), ch(0xC3), ch(0xBC)}},
      {xterm_cp437, "\x7f" CSI "A", {backspace, up}},

      // rxvt and urxvt.
      {rxvt, CSI "A" CSI "B" CSI "D" CSI "C", {up, down, left, right}},
      {rxvt, CSI "7~", {home}},
      {rxvt, CSI "8~", {end}},
      {rxvt, CSI "5~" CSI "6~" CSI "2~" CSI "3~", {pgup, pgdn, ins, del}},
      {rxvt, SS3 "d", {ctrl_left}},
      {rxvt, SS3 "c", {ctrl_right}},
      {rxvt, CSI "8^", {ctrl_end}},
      {rxvt, CSI "11~" CSI "12~" CSI "13~" CSI "14~", {f(1), f(2), f(3), f(4)}},
      {rxvt, CSI "15~" CSI "17~" CSI "18~" CSI "19~" CSI "20~" CSI "21~", {f(5), f(6), f(7), f(8), f(9), f(10)}},
      {rxvt, CSI "a" CSI "d" CSI "7$" CSI "3@", {up, left, home, ext(147)}},  // Shift, Ctrl+Shift
      {rxvt, CSI "25~" CSI "11^", {f(3), ext(94)}},
      {rxvt, ESC ESC "[D" ESC ESC "Od", {left, ctrl_left}},
      {rxvt, "\x7f\b\t\r", {backspace, backspace, tab, enter}},
      {rxvt, "\xc3\xbc", {ch(0x81)}},

      // The Linux console.
      {linux_console, CSI "A" CSI "B" CSI "D" CSI "C", {up, down, left, right}},
      {linux_console, CSI "1~", {home}},
      {linux_console, CSI "4~", {end}},
      {linux_console, CSI "5~" CSI "6~" CSI "2~" CSI "3~", {pgup, pgdn, ins, del}},
      {linux_console, CSI "[A" CSI "[B" CSI "[C" CSI "[D" CSI "[E", {f(1), f(2), f(3), f(4), f(5)}},
      {linux_console, CSI "17~" CSI "18~" CSI "19~" CSI "20~" CSI "21~", {f(6), f(7), f(8), f(9), f(10)}},
      {linux_console, CSI "G" CSI "[Fz", {ext(76), ch('z')}},
      {linux_console, "\x7f\t\r", {backspace, tab, enter}},

      // tmux and screen.
      {tmux, CSI "A" CSI "B" CSI "D" CSI "C", {up, down, left, right}},
      {tmux, CSI "1~" CSI "4~", {home, end}},
      {tmux, CSI "5~" CSI "6~" CSI "2~" CSI "3~", {pgup, pgdn, ins, del}},
      {tmux, CSI "1;5D" CSI "1;5C" CSI "1;5F", {ctrl_left, ctrl_right, ctrl_end}},
      {tmux, SS3 "P" SS3 "Q" SS3 "R" SS3 "S", {f(1), f(2), f(3), f(4)}},
      {tmux, CSI "15~" CSI "17~" CSI "18~" CSI "19~" CSI "20~" CSI "21~", {f(5), f(6), f(7), f(8), f(9), f(10)}},
      {tmux, "\x7f\t\r", {backspace, tab, enter}},
      {tmux, ESC "z" ESC "a" ESC " ", {esc, ch('z'), esc, ch('a'), esc, ch(' ')}},  // a quick Esc and key, passed on as one
      {screen, CSI "A" CSI "B" CSI "D" CSI "C", {up, down, left, right}},
      {screen, CSI "1~" CSI "4~" CSI "5~" CSI "6~" CSI "2~" CSI "3~", {home, end, pgup, pgdn, ins, del}},
      {screen, SS3 "P" SS3 "S" CSI "15~" CSI "21~", {f(1), f(4), f(5), f(10)}},
      {screen, CSI "1;5D" CSI "1;5C" CSI "1;5F", {ctrl_left, ctrl_right, ctrl_end}},

      // PuTTY in its default modes.
      {putty, CSI "A" CSI "B" CSI "D" CSI "C", {up, down, left, right}},
      {putty, CSI "1~", {home}},
      {putty, CSI "4~", {end}},
      {putty, CSI "5~" CSI "6~" CSI "2~" CSI "3~", {pgup, pgdn, ins, del}},
      {putty, SS3 "D", {ctrl_left}},
      {putty, SS3 "C", {ctrl_right}},
      {putty, SS3 "A" SS3 "B", {ext(141), ext(145)}},
      {putty, CSI "11~" CSI "12~" CSI "13~" CSI "14~", {f(1), f(2), f(3), f(4)}},
      {putty, CSI "15~" CSI "17~" CSI "18~" CSI "19~" CSI "20~" CSI "21~", {f(5), f(6), f(7), f(8), f(9), f(10)}},
      {putty, "\x7f\t\r", {backspace, tab, enter}},
      {putty_as_xterm, SS3 "D" SS3 "C", {ctrl_left, ctrl_right}},
      {putty_as_xterm, CSI "A" CSI "D" CSI "1~" CSI "4~", {up, left, home, end}},

      // st outside keypad mode: Del, Ins, Ctrl+End as editing sequences; its
      // other keys as xterm's. Elsewhere those bytes stay what they were.
      {st, CSI "P" CSI "4h" CSI "J", {del, ins, ctrl_end}},
      {st, CSI "A" CSI "B" CSI "D" CSI "C", {up, down, left, right}},
      {st, CSI "H" CSI "4~" CSI "5~" CSI "6~" CSI "2~" CSI "3~", {home, end, pgup, pgdn, ins, del}},
      {st, SS3 "P" CSI "1;5P" CSI "1;5D" CSI "1;5F", {f(1), ext(94), ctrl_left, ctrl_end}},
      {st, CSI "4~" CSI "4;5~" CSI "4h", {end, ext(117), ins}},
      {xterm, CSI "P" CSI "4h" CSI "J" "x", {f(1), ch('x')}},
      {syncterm, CSI "P" CSI "4h" CSI "J" "x", {f(1), ch('x')}},

      // SyncTERM: its own editing keys, CP437 passed through.
      {syncterm, CSI "A" CSI "B" CSI "D" CSI "C", {up, down, left, right}},
      {syncterm, CSI "H", {home}},
      {syncterm, CSI "K", {end}},
      {syncterm, CSI "V", {pgup}},
      {syncterm, CSI "U", {pgdn}},
      {syncterm, CSI "@", {ins}},
      // A BBS terminal name, a client that sends 0x7F for Backspace and
      // ESC [ 3 ~ for Delete (PuTTY, telnet and ssh in a terminal window, tmux).
      {syncterm, "\x7f" CSI "3~", {backspace, del}},
      // SyncTERM itself: 0x08 for Backspace, and its 0x7F is Delete from then on.
      {syncterm, "\b\x7f\x7f" CSI "3~", {backspace, del, del, del}},
      {syncterm, "\x7f\b\x7f", {backspace, backspace, del}},
      // Elsewhere 0x7F stays Backspace whatever came before it.
      {xterm, "\b\x7f", {backspace, backspace}},
      {syncterm, CSI "11~" CSI "12~" CSI "13~" CSI "14~", {f(1), f(2), f(3), f(4)}},
      {syncterm, CSI "15~" CSI "17~" CSI "18~" CSI "19~" CSI "20~" CSI "21~", {f(5), f(6), f(7), f(8), f(9), f(10)}},
      {syncterm, CSI "11;2~" CSI "21;3~" CSI "11;5~" CSI "Z", {f(1), f(10), ext(94), ext(15)}},
      {syncterm, "\x81\xdb\xfe\t\r", {ch(0x81), ch(0xDB), ch(0xFE), tab, enter}},
      {syncterm_capitals, "\x7f\x81\xdb" CSI "K", {backspace, ch(0x81), ch(0xDB), end}},
  };
  // clang-format on

  // Every family: the Ctrl letters (Ctrl+J is LF, an Enter) and the printable keys.
  for (Terminal t : kFamilies) {
    Row ctrl{t, {}, {}};
    for (int c = 1; c <= 26; ++c) {
      ctrl.bytes += static_cast<char>(c);
      ctrl.keys.push_back(c == '\n' ? enter : ch(static_cast<unsigned char>(c)));
    }
    rows.push_back(ctrl);
    Row printable{t, {}, {}};
    for (int c = 0x20; c < 0x7F; ++c) {
      printable.bytes += static_cast<char>(c);
      printable.keys.push_back(ch(static_cast<unsigned char>(c)));
    }
    rows.push_back(printable);
  }
  return rows;
}

std::string trace(const Row& row) { return std::string(row.terminal.term) + ": " + shown(row.bytes); }

TEST(KeyDecoder, DecodesEveryKeyAtOnce) {
  for (const Row& row : key_rows()) {
    SCOPED_TRACE(trace(row));
    KeyDecoder d = decoder_for(row.terminal);
    d.feed(row.bytes, 0);
    EXPECT_EQ(drain(d), row.keys);
    EXPECT_EQ(d.deadline(), std::nullopt) << "nothing may stay undecided";
  }
}

TEST(KeyDecoder, DecodesTheSameWhereverTheBytesAreSplit) {
  for (const Row& row : key_rows()) {
    for (std::size_t split = 1; split < row.bytes.size(); ++split) {
      const std::string_view first = std::string_view(row.bytes).substr(0, split);
      // A quick split, and one as long as a network hop makes it: any gap
      // short of the bound, except after an ESC that may be the Esc key.
      const std::int64_t hop = first.back() == '\x1b' ? KeyDecoder::quiet_gap_ms - 1 : KeyDecoder::sequence_wait_ms - 1;
      for (std::int64_t gap : {KeyDecoder::quiet_gap_ms - 1, hop}) {
        SCOPED_TRACE(trace(row) + " split after " + std::to_string(split) + " by " + std::to_string(gap) + " ms");
        KeyDecoder d = decoder_for(row.terminal);
        d.feed(first, 0);
        d.advance(gap);
        d.feed(std::string_view(row.bytes).substr(split), gap);
        d.advance(gap);
        EXPECT_EQ(drain(d), row.keys);
      }
    }
    SCOPED_TRACE(trace(row) + " one byte at a time");
    KeyDecoder d = decoder_for(row.terminal);
    for (std::size_t i = 0; i < row.bytes.size(); ++i) {
      d.feed(std::string_view(row.bytes).substr(i, 1), static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(drain(d), row.keys);
  }
}

// Input that arrives in steps: bytes at a time, or (no bytes) time passing.
struct Step {
  std::int64_t ms;
  std::string bytes;
};

TEST(KeyDecoder, DecidesOnTheQuietGap) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Keys keys;
    bool utf8_only = false;
  };
  const Case cases[] = {
      {"lone ESC, not yet", {{1000, ESC}, {1024, ""}}, {}},
      {"lone ESC after the gap", {{1000, ESC}, {1025, ""}}, {esc}},
      {"ESC, then its sequence within the gap", {{1000, ESC}, {1020, "[A"}}, {up}},
      {"ESC, then its sequence read late: it waited while the program was busy",
       {{1000, ESC}, {1300, "[A"}, {1300, ""}},
       {up}},
      {"ESC and a letter read late", {{1000, ESC}, {1300, "x"}}, {esc, ch('x')}},
      {"ESC, then a sequence after the gap", {{1000, ESC}, {1025, ""}, {1030, "[A"}}, {esc, ch('['), ch('A')}},
      {"ESC [, then the rest within the gap", {{1000, CSI}, {1020, "1;5"}, {1040, "D"}}, {ctrl_left}},
      {"a begun sequence outwaits the lone-Esc gap", {{1000, CSI "3"}, {1042, ""}, {1042, "~"}}, {del}},
      {"... split after ESC [", {{1000, CSI}, {1042, ""}, {1042, "3~"}}, {del}},
      {"... split after ESC O", {{1000, SS3}, {1300, ""}, {1300, "P"}}, {f(1)}},
      {"... up to its bound", {{1000, CSI "1;5"}, {1499, ""}, {1499, "D"}}, {ctrl_left}},
      {"a sequence cut short by the bound is dropped whole",
       {{1000, CSI "1;5"}, {1500, ""}, {1500, "Dz"}},
       {ch('D'), ch('z')}},
      {"ESC [ alone is dropped whole", {{1000, CSI}, {1500, ""}, {1500, "x"}}, {ch('x')}},
      {"ESC O alone is dropped whole", {{1000, SS3}, {1500, ""}, {1500, "x"}}, {ch('x')}},
      {"ESC ESC", {{1000, ESC ESC}, {1025, ""}}, {esc, esc}},
      {"ESC held down", {{1000, ESC ESC ESC}, {1025, ""}}, {esc, esc, esc}},
      {"ESC, then ESC and a sequence after the gap", {{1000, ESC}, {1025, ""}, {1025, CSI "A"}}, {esc, up}},
      {"so is a mouse report", {{1000, CSI "M !"}, {1500, ""}, {1500, "z"}}, {ch('z')}},
      {"a UTF-8 character split by a hop", {{1000, "\xe2\x96"}, {1100, ""}, {1100, "\x88"}}, {ch(0xDB)}, true},
      {"a UTF-8 character cut short by the bound", {{1000, "\xe2\x96"}, {1500, ""}, {1500, "\x88z"}}, {ch('z')}, true},
      {"LF long after CR belongs to it", {{1000, "\r"}, {9000, "\n"}}, {enter}},
      {"NUL long after CR belongs to it", {{1000, "\r"}, {9000, ""}, {9001, "\0"s}}, {enter}},
  };
  for (Terminal t : kFamilies) {
    for (const Case& c : cases) {
      if (c.utf8_only && !KeyDecoder::options_for(t.term, t.utf8_locale).utf8) continue;
      SCOPED_TRACE(std::string(t.term) + ": " + c.what);
      KeyDecoder d = decoder_for(t);
      for (const Step& s : c.steps) {
        if (s.bytes.empty()) {
          d.advance(s.ms);
        } else {
          d.feed(s.bytes, s.ms);
        }
      }
      EXPECT_EQ(drain(d), c.keys);
    }
  }
}

TEST(KeyDecoder, LosesNoKeyOfABurstReadInPiecesByABusyProgram) {
  // 10,000 keys, read 512 bytes at a time with the program busy for 40 ms
  // between reads: the bytes were waiting, so no read boundary splits a key.
  std::string bytes;
  Keys keys;
  for (int i = 0; i < 10000; ++i) {
    const auto letter = static_cast<unsigned char>('a' + i % 26);
    switch (i % 4) {
      case 0:
        bytes += CSI "A";
        keys.push_back(up);
        break;
      case 1:
        bytes += CSI "3~";
        keys.push_back(del);
        break;
      case 2:
        bytes += "\xc3\xbc";
        keys.push_back(ch(0x81));
        break;
      default:
        bytes += static_cast<char>(letter);
        keys.push_back(ch(letter));
    }
  }
  KeyDecoder d = decoder_for(xterm);
  std::int64_t now = 0;
  Keys got;
  for (std::size_t at = 0; at < bytes.size(); at += 512, now += 40) {
    d.feed(std::string_view(bytes).substr(at, 512), now);
    for (KeyString& k : drain(d)) got.push_back(std::move(k));
  }
  d.advance(now);
  for (KeyString& k : drain(d)) got.push_back(std::move(k));
  EXPECT_EQ(got, keys);
}

TEST(KeyDecoder, DeadlineIsSetOnlyWhileSomethingIsUndecided) {
  KeyDecoder d = decoder_for(xterm);
  EXPECT_EQ(d.deadline(), std::nullopt);
  d.feed("a", 100);
  EXPECT_EQ(d.deadline(), std::nullopt);
  d.feed(ESC, 200);
  EXPECT_EQ(d.deadline(), 200 + KeyDecoder::quiet_gap_ms);
  d.feed("[1", 210);
  EXPECT_EQ(d.deadline(), 210 + KeyDecoder::sequence_wait_ms) << "a begun sequence waits longer, from its last byte";
  d.advance(210 + KeyDecoder::quiet_gap_ms);
  EXPECT_EQ(d.deadline(), 210 + KeyDecoder::sequence_wait_ms);
  d.advance(210 + KeyDecoder::sequence_wait_ms);
  EXPECT_EQ(d.deadline(), std::nullopt);
  EXPECT_EQ(drain(d), Keys{ch('a')});
}

TEST(KeyDecoder, PopKeyIsFifoAndEmptyWhenNothingWaits) {
  KeyDecoder d = decoder_for(xterm);
  EXPECT_EQ(d.pop_key(), "");
  // clang-format off
  d.feed("a" CSI "A" "b", 0);
  // clang-format on
  EXPECT_EQ(d.pop_key(), "a");
  EXPECT_EQ(d.pop_key(), up);
  EXPECT_EQ(d.pop_key(), "b");
  EXPECT_FALSE(d.has_key());
  EXPECT_EQ(d.pop_key(), "");
}

TEST(KeyDecoder, ClearDropsQueuedKeysAndWhateverIsPending) {
  KeyDecoder d = decoder_for(xterm);
  d.feed("ab" ESC, 0);
  d.clear();
  EXPECT_FALSE(d.has_key());
  EXPECT_EQ(d.deadline(), std::nullopt);
  d.feed("[A\r", 1);
  d.clear();
  d.feed("\n", 2);  // the CR before the break is gone: this LF is an Enter of its own
  EXPECT_EQ(drain(d), Keys{enter});
}

TEST(KeyDecoder, LongUnterminatedSequencesAreDroppedWhole) {
  const std::string digits(1000, '1');
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Keys keys;
  };
  const Case cases[] = {
      {"up to its final byte", {{0, CSI + digits + "Az"}}, {ch('z')}},
      {"up to a byte that cannot be in it", {{0, CSI + digits + "\r"}}, {enter}},
      {"up to the bound", {{0, CSI + digits}, {500, ""}, {500, "5"}}, {ch('5')}},
      {"an SS3 too", {{0, SS3 + digits + "Pz"}}, {ch('z')}},
      {"fed in pieces", {{0, CSI}, {1, digits.substr(0, 500)}, {2, digits.substr(500)}, {3, "~z"}}, {ch('z')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder d = decoder_for(xterm);
    for (const Step& s : c.steps) s.bytes.empty() ? d.advance(s.ms) : d.feed(s.bytes, s.ms);
    EXPECT_EQ(drain(d), c.keys);
  }
}

TEST(KeyDecoder, SurvivesRandomBytes) {
  // Random bytes, rich in the bytes sequences are made of, fed in random
  // pieces at random times as a read loop would; then the decoder must be
  // back to normal.
  const std::string sequence_bytes = "\x1b\x1b\x1b[[[OOO;;;0123456789~^$@ABCDFHMPQRSZ\r\n\x7f\xc3\xe2\xf0\x80\xbc";
  for (Terminal t : kFamilies) {
    SCOPED_TRACE(t.term);
    std::mt19937 random(437);
    KeyDecoder d = decoder_for(t);
    std::int64_t now = 0;
    std::string bytes;
    for (int i = 0; i < 4000; ++i) {
      bytes += random() % 2 ? sequence_bytes[random() % sequence_bytes.size()] : static_cast<char>(random() % 256);
    }
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = 1 + random() % 16;
      d.feed(std::string_view(bytes).substr(at, n), now);
      at += n;
      now += random() % 40;
      if (auto due = d.deadline(); due && *due <= now) d.advance(now);
      for (const KeyString& key : drain(d)) {
        const bool character = key.size() == 1 && key[0] != '\0';
        const bool extended = key.size() == 2 && key[0] == '\0' && key[1] != '\0';
        ASSERT_TRUE(character || extended) << shown(key);
      }
    }
    now += 1000;
    d.advance(now);
    drain(d);
    EXPECT_EQ(d.deadline(), std::nullopt);
    d.feed(CSI "A", now);
    d.feed("x", now + 1);
    EXPECT_EQ(drain(d), (Keys{up, ch('x')}));
  }
}

// The terminal's answer to the cursor-shape query is no key; its shape is kept.
// Whatever else begins with ESC P stays Esc and the keys after it.
TEST(KeyDecoder, FilterTakesTheCursorShapeReportOutOfTheKeys) {
  struct Case {
    std::vector<std::string> pieces;  // read one after another, then the input is quiet
    Keys keys;
    std::optional<int> shape;
  };
  const Case cases[] = {
      {{ESC "P1$r2 q" ESC "\\"}, {}, 2},
      {{ESC "P0$r0 q" ESC "\\"}, {}, 0},
      {{"a" ESC "P1$r", "6 q" ESC, "\\b"}, {ch('a'), ch('b')}, 6},
      {{ESC "P1$r" ESC "\\"
            "x"},
       {ch('x')},
       std::nullopt},  // nothing usable reported
      {{ESC "P1$r9 q" ESC "\\"}, {}, std::nullopt},
      {{ESC "Px"}, {esc, ch('P'), ch('x')}, std::nullopt},
      {{ESC "P1x"}, {esc, ch('P'), ch('1'), ch('x')}, std::nullopt},
      {{ESC "P", ""}, {esc, ch('P')}, std::nullopt},   // Esc and P, quickly
      {{ESC, "P1$r4 q" ESC "\\"}, {}, 4},              // split right after its ESC
      {{"x" ESC, "[A"}, {ch('x'), up}, std::nullopt},  // an ESC held for its gap is still a sequence's
  };
  for (const Case& c : cases) {
    // As the keyboard reads: the filter first, the decoder after it.
    KeyDecoder d = decoder_for(xterm);
    ReportFilter filter(KeyDecoder::quiet_gap_ms);
    std::int64_t now = 0;
    for (const std::string& p : c.pieces) {
      now += 1;
      d.feed(filter.feed(p, now), now);
      const ReportFilter::Released late = filter.advance(now);
      d.feed(late.bytes, late.at);
      d.advance(now);
    }
    now += ReportFilter::wait_ms + 1;
    const ReportFilter::Released late = filter.advance(now);
    d.feed(late.bytes, late.at);
    d.advance(now);
    SCOPED_TRACE(shown(c.pieces.front()));
    EXPECT_EQ(drain(d), c.keys);
    EXPECT_EQ(filter.cursor_shape(), c.shape);
    EXPECT_EQ(filter.deadline(), std::nullopt);
    EXPECT_EQ(d.deadline(), std::nullopt);
  }
}

// The keyboard buffer holds type_ahead keys; what comes while it is full is
// dropped and said once, and there is room again as keys are read.
TEST(KeyDecoder, DropsKeysBeyondTheTypeAhead) {
  KeyDecoder d = decoder_for(xterm);
  d.feed(std::string(KeyDecoder::type_ahead + 10, 'a'), 0);
  EXPECT_TRUE(d.take_overflow());
  EXPECT_FALSE(d.take_overflow());
  d.pop_key();
  d.feed("bc", 1);
  EXPECT_TRUE(d.take_overflow()) << "one more fits, not two";
  Keys keys = drain(d);
  ASSERT_EQ(keys.size(), KeyDecoder::type_ahead);
  EXPECT_EQ(keys.back(), ch('b'));
}

TEST(KeyDecoder, OptionsFollowTermAndLocale) {
  struct Case {
    const char* term;
    bool utf8_locale;
    bool utf8, bbs, st;
  };
  const Case cases[] = {
      {"xterm-256color", true, true, false, false},
      {"xterm-256color", false, false, false, false},
      {"linux", true, true, false, false},
      {"syncterm", true, false, true, false},
      {"ansi-bbs", true, false, true, false},
      {"pc3", true, false, true, false},
      {"ansi", true, false, true, false},
      {"pcansi", false, false, true, false},
      {"SYNCTERM", true, false, true, false},
      {"ANSI", true, false, true, false},
      {"putty", true, true, false, false},
      {"st", true, true, false, true},
      {"st-256color", false, false, false, true},
      {"ST-256COLOR", true, true, false, true},
      {"stterm", true, true, false, false},  // not a name of the st family
      {"screen.st-256color", true, true, false, false},
      {"", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.utf8_locale ? " in a UTF-8 locale" : " in another locale"));
    const KeyDecoder::Options o = KeyDecoder::options_for(c.term, c.utf8_locale);
    EXPECT_EQ(o.utf8, c.utf8);
    EXPECT_EQ(o.bbs, c.bbs);
    EXPECT_EQ(o.st, c.st);
  }
}

}  // namespace
}  // namespace krv
