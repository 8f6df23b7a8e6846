/*
 * Judges a picture by replaying it on a simulated screen and looking at what is left where its
 * program will write. paint() feeds the bytes one at a time and notes scrolling and wrapping as
 * they happen; check_screen(), the list from blanks_of() and, for the menu, check_menu() then
 * judge the finished screen. All of them add to the one fault list in Painted, so the faults met
 * while painting come first. The directory check turns that list into report lines and a count,
 * from which the command picks its output stream and exit status.
 */
#include "pictures/check.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "dos/ansi_decoder.h"
#include "fs/io.h"
#include "fs/names.h"
#include "screen/text_screen.h"

namespace krv {
namespace {

// A loud mark for cells the picture never touched: an X in colour 14 on colour 4. A picture that
// draws this very cell itself is taken for one that left it uncleared.
constexpr std::uint8_t kJunk = make_attr(14, 4);
constexpr Cell kJunkCell{'X', kJunk};

// The foreground colour is ignored because a space does not show it; a coloured background or the
// blink bit does count.
bool plain_blank(const Cell& c) { return c.ch == ' ' && attr_bg(c.attr) == 0 && !attr_blink(c.attr); }

// A place the program writes to: row `row`, columns first..last, which the
// picture must leave blank on black.
struct Blank {
  int row, first, last;
  const char* what;
};

// Each answer's place runs from its first column to the right edge, so a frame drawn at the end of
// an answer's row is a fault too.
void add_answers(std::vector<Blank>& out, std::initializer_list<std::pair<int, int>> answers) {
  for (const auto& [row, col] : answers) out.push_back({row, col, kCols, "an answer's place"});
}

void add_other_info(std::vector<Blank>& out, int first_row) {
  for (int r = first_row; r <= 23; ++r) out.push_back({r, 2, kCols, "an Other Info line"});
}

// The places each picture's program writes to, as screens/README.md lists them.
std::vector<Blank> blanks_of(std::string_view program) {
  // Stays empty for a program with no places listed here, such as MENUSCR, whose rows check_menu()
  // looks at instead.
  std::vector<Blank> out;
  if (program == "KRV1") out.push_back({16, 25, 50, "the Enter prompt's place"});
  if (program == "KRVEND") out.push_back({23, 23, 48, "the Enter prompt's place"});
  // The size test comes first, so that reading program[4] and program[5] stays within the name.
  if (program.size() == 6 && program.starts_with("FORM") && program[5] == '1') {
    // The answer on row 22 starts at a column of its own in each form: 20 for FORMC1, 22 for
    // FORMM1, 21 for FORMA1 and FORMD1. The other rows are the same in all four.
    const int row22 = program[4] == 'C' ? 20 : program[4] == 'M' ? 22 : 21;
    add_answers(out, {{10, 9},
                      {11, 13},
                      {12, 22},
                      {13, 21},
                      {14, 17},
                      {15, 11},
                      {16, 20},
                      {17, 10},
                      {18, 8},
                      {19, 12},
                      {20, 15},
                      {21, 18},
                      {22, row22},
                      {23, 17}});
  }
  if (program == "FORMA2") add_other_info(out, 17);
  if (program == "FORMC2") {
    add_answers(out, {{10, 20}, {11, 18}, {12, 45}, {13, 43}, {14, 45}, {15, 36}});
    add_other_info(out, 17);
  }
  if (program == "FORMM2") {
    add_answers(out, {{15, 11}});
    add_other_info(out, 17);
  }
  if (program == "FORMD2") {
    add_answers(out, {{10, 24}, {11, 36}, {12, 31}, {13, 23}, {14, 18}, {15, 19}, {16, 7}});
    add_other_info(out, 18);
  }
  return out;
}

struct MenuEntry {
  int row, col;
  std::string_view text;
  int fg;
};
constexpr MenuEntry kMenuEntries[] = {{10, 60, "artist", 15},
                                      {11, 60, "coder", 8},
                                      {12, 59, "musician", 8},
                                      {13, 60, "distro", 8},
                                      {14, 58, "quit to dos", 8}};

// The menu shows its five entries as the program repaints them, and columns
// 55-75 of their rows hold nothing else.
void check_menu(const TextScreen& s, std::vector<PictureFault>& faults) {
  for (int r = 10; r <= 14; ++r) {
    for (int c = 55; c <= 75; ++c) {
      const Cell cell = s.at(r, c);
      const MenuEntry* in = nullptr;
      // The entry that covers this cell, if there is one: "quit to dos" has 11 characters from
      // column 58, so it covers columns 58 to 68 of row 14.
      for (const MenuEntry& e : kMenuEntries)
        if (e.row == r && c >= e.col && c < e.col + static_cast<int>(e.text.size())) in = &e;
      // A junk cell outside the entries is passed over, as check_screen() already reports an
      // uncleared screen.
      if (!in && !plain_blank(cell) && !(cell == kJunkCell)) {
        faults.push_back({r, c, "the menu's surroundings (rows 10-14, columns 55-75) must be blank on black"});
        return;
      }
      // Character and attribute must both match, for the spaces inside an entry as well: column 62
      // of row 14 is text[4], a space that must be dark grey on black. The fault is placed at the
      // entry's start, and the first one ends the check.
      if (in && !(cell == Cell{static_cast<std::uint8_t>(in->text[c - in->col]), make_attr(in->fg, 0)})) {
        faults.push_back({in->row, in->col,
                          "the menu entry \"" + std::string(in->text) + "\" must stand here in " +
                              (in->fg == 15 ? "white" : "dark grey") + " on black"});
        return;
      }
    }
  }
}

struct Painted {
  TextScreen screen;
  std::vector<PictureFault> faults;
};

// Paints `bytes` byte by byte over junk, watching for what would scroll the
// screen under the program's feet and for lines that run past column 80.
Painted paint(std::string_view bytes) {
  Painted p;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) p.screen.put(r, c, kJunkCell);
  // Starts in the middle of the screen, so a picture that counts on the cursor being at the top
  // left lands in the wrong place and shows it.
  p.screen.set_cursor(20, 40);
  AnsiDecoder decoder(p.screen);
  decoder.reset(make_attr(7, 0));
  bool scrolled = false, too_wide = false, full_line = false;
  int full_row = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    // State and cursor are read before the byte is fed, since feeding it moves both. Outside the
    // ground state a byte belongs to an escape sequence and prints nothing, so the digits of
    // ESC[2J are no glyphs.
    const bool ground = decoder.state() == AnsiDecoder::State::ground;
    const bool glyph = ground && b >= 0x20 && b != 0x7F;
    const int row = p.screen.row(), col = p.screen.col();
    // Reported once a picture: after the first scroll everything has moved up, and further reports
    // would only repeat it.
    if (!scrolled && row == kRows && ((glyph && col == kCols) || (ground && b == '\n'))) {
      p.faults.push_back({row, col, "scrolls the whole screen (a character in column 80 or a line feed on row 25)"});
      scrolled = true;
    }
    // Looks at the byte after a full line. A glyph in column 80 of row 5 sets full_row to 5; a
    // line feed next, with or without a CR between, is reported as leaving row 6 empty. An escape
    // sequence there clears full_line instead, so a picture may fill a line and then position the
    // cursor.
    if (full_line && !too_wide && (glyph || (ground && b == '\n'))) {
      p.faults.push_back(
          {full_row, kCols,
           glyph ? "runs past column 80: the next character wraps onto row " + std::to_string(full_row + 1)
                 : "a line feed after a full 80-column line leaves row " + std::to_string(full_row + 1) + " empty"});
      too_wide = true;
    }
    // A CR after a full line keeps the cursor where the wrap put it.
    if (!(ground && b == '\r')) {
      full_line = glyph && col == kCols;
      if (full_line) full_row = row;
    }
    decoder.feed(bytes.substr(i, 1));
  }
  return p;
}

void check_screen(const TextScreen& s, std::vector<PictureFault>& faults) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (s.at(r, c) == kJunkCell) {
        faults.push_back({r, c, "shows what was on the screen before: a picture must clear the screen first (ESC[2J)"});
        // Ends the outer loop too, so an uncleared screen gives one fault and not one for each
        // cell.
        r = kRows + 1;
        break;
      }
  // Junk in the bottom row is left to the loop above, which has reported it by now.
  for (int c = 1; c <= kCols; ++c)
    if (!plain_blank(s.at(kRows, c)) && !(s.at(kRows, c) == kJunkCell)) {
      faults.push_back({kRows, c, "row 25 must stay blank on black"});
      break;
    }
  if (s.row() > kTextRows)
    faults.push_back(
        {s.row(), s.col(), "leaves the cursor on row 25, so the program's rows land one off (end with ESC[1;1H)"});
}

}  // namespace

// Returns the name as kPicturePrograms spells it, whatever the case of the file name; blanks_of()
// and the MENUSCR test compare exactly and depend on that.
std::string picture_program(std::string_view file_name) {
  for (std::string_view p : kPicturePrograms)
    if (same_name(file_name, std::string(p) + ".ANS")) return std::string(p);
  return {};
}

std::vector<PictureFault> check_picture(std::string_view program, std::string_view file) {
  // With no 0x1A in the file, find() gives npos and substr() keeps all the bytes.
  Painted p = paint(file.substr(0, file.find('\x1a')));
  check_screen(p.screen, p.faults);
  for (const Blank& b : blanks_of(program)) {
    for (int c = b.first; c <= b.last; ++c) {
      const Cell& cell = p.screen.at(b.row, c);
      if (!plain_blank(cell) && !(cell == kJunkCell)) {  // a screen left uncleared is one fault
        p.faults.push_back({b.row, c,
                            std::string(b.what) + " (row " + std::to_string(b.row) + " from column " +
                                std::to_string(b.first) + ") must be blank on black"});
        break;
      }
    }
  }
  if (program == "MENUSCR") check_menu(p.screen, p.faults);
  // A member of a local is not moved by a plain return, so without std::move the list would be
  // copied.
  return std::move(p.faults);
}

int check_pictures_in(const std::string& dir, std::string& report, int& pictures) {
  std::vector<std::string> names;
  pictures = 0;
  if (!list_directory(dir, names)) {
    report += dir + ": not a directory that can be read\n";
    return -1;
  }
  int faults = 0;
  // An empty `dir` gets no slash, which would turn the names into paths from the root.
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (const std::string& name : names) {
    if (!ends_with_name(name, ".ANS")) continue;
    // Counted before the name and the contents are looked at, so files that fail either test are
    // in the total as well.
    ++pictures;
    const std::string path = prefix + name;
    const std::string program = picture_program(name);
    std::string bytes;
    if (program.empty()) {
      report += path + ": names no display program (KRV1.ANS, MENUSCR.ANS, FORMA1.ANS, ... KRVEND.ANS)\n";
      ++faults;
    } else if (!is_ordinary_file(path) || read_file(path, bytes, 1 << 20) != 0 || bytes.size() > (1u << 20)) {
      report += path + ": not a regular file of at most 1 MiB that can be read\n";
      ++faults;
    } else {
      for (const PictureFault& f : check_picture(program, bytes)) {
        report += path + ":" + std::to_string(f.row) + ":" + std::to_string(f.col) + ": " + f.what + "\n";
        ++faults;
      }
    }
  }
  return faults;
}

int check_pictures_command(const std::string& dir) {
  std::string report;
  int pictures = 0;
  const int faults = check_pictures_in(dir, report, pictures);
  // Tested before the summary is added: here `report` holds just the reason the directory could
  // not be read.
  if (faults < 0) {
    write_all(STDERR_FILENO, "krvapp: " + report);
    return 2;
  }
  report += dir + ": " + std::to_string(pictures) + (pictures == 1 ? " picture, " : " pictures, ") +
            (faults == 0 ? "no fault" : std::to_string(faults) + (faults == 1 ? " fault" : " faults")) + "\n";
  write_all(STDOUT_FILENO, report);
  // A directory without any .ANS file has no fault, so it gives status 0 too.
  return faults == 0 ? 0 : 1;
}

}  // namespace krv
