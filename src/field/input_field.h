// The typed-answer field: the one way the program reads typed text. The
// applicant types and edits one line at the cursor, over whatever the screen
// shows, and the accepted line is read as one value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "screen/keys.h"
#include "screen/text_screen.h"

namespace krv {

// Reads one typed answer at the screen's cursor, in the current colours, and
// returns the accepted value (0-255 characters). Keys come from `keys`; the
// visible cursor shows only while the field waits for a key. On return the
// cursor is at column 1 of the row below the cell where Enter was pressed
// (row 24 after a scroll) and the visible cursor is hidden. Ctrl+C and a
// requested break end the run (ProgramEnd, kind brk) and return nothing.
std::string input_field(TextScreen& screen, KeySource& keys);

// The reading of an accepted line as one value: the answer, or nullopt when
// the line holds more than one value and is refused ("Redo from start").
std::optional<std::string> read_answer(std::string_view line);

}  // namespace krv
