// What the TERM name tells about the user's terminal.
#pragma once

#include <string_view>

namespace krv {

// `term` is `family` or one of its variants ("xterm-256color", "screen.linux"),
// in any letter case.
bool term_in_family(std::string_view term, std::string_view family);

// A BBS terminal (syncterm, ansi-bbs, pc3, ansi, pcansi and their variants):
// a BBS passes the caller's CP437 terminal through, so bytes are CP437 both
// ways and 0x7F is Backspace or, once the client sent 0x08 for it, Del.
bool is_bbs_term(std::string_view term);

// st, the suckless terminal (st, st-256color...): its own editing-key sequences.
bool is_st_term(std::string_view term);

}  // namespace krv
