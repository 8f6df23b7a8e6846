// The checker of pictures of one's own: what a picture must leave for the
// program that paints over it. A picture is painted as a display program
// sends it (everything before the first 0x1A) through the console driver
// onto a screen full of junk, then every place the program writes to, and
// the bottom row, is looked at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krv {

// The display programs that paint a picture, by their file name's stem.
inline constexpr std::string_view kPicturePrograms[] = {"KRV1",   "MENUSCR", "FORMA1", "FORMA2", "FORMC1", "FORMC2",
                                                        "FORMM1", "FORMM2",  "FORMD1", "FORMD2", "KRVEND"};

// One rule a picture breaks, at row:column of the screen (1-based).
struct PictureFault {
  int row = 0, col = 0;
  std::string what;
};

// The display program a picture file's name stands for ("KRV1" for
// "krv1.ans", any letter case), "" when it names none.
std::string picture_program(std::string_view file_name);

// The rules `file` (the picture file's whole bytes) breaks as the picture of
// `program` (as kPicturePrograms spells it): it must clear the screen
// first, leave blank every place the program writes (answers, the Enter
// prompts, the menu's surroundings), leave row 25 blank and the cursor above
// it, stay in 80 columns, and for the menu show its entries.
std::vector<PictureFault> check_picture(std::string_view program, std::string_view file);

// Checks every .ANS file of `dir` (any letter case): one line a fault,
// "FILE:ROW:COLUMN: what" (a file that names no display program or cannot be
// read is a fault too) appended to `report`, the number of .ANS files in
// `pictures`. The number of faults, or -1 when `dir` cannot be read (the
// reason in `report`).
int check_pictures_in(const std::string& dir, std::string& report, int& pictures);

// `krvapp --check-pictures DIR`: the faults on standard output and a last
// line that sums them up; exit status 0, 1 when there is a fault, 2 when DIR
// cannot be read.
int check_pictures_command(const std::string& dir);

}  // namespace krv
