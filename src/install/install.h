// Where the running krvapp finds the rest of itself, and how a directory a
// run happens in gets its programs. Every place is found from the running
// binary's own directory by a relative path, so an installed tree still works
// wherever it is moved: <prefix>/bin/krvapp finds <prefix>/libexec/krvapp.
#pragma once

#include <string>
#include <string_view>

namespace krv {

// The directory the thirteen programs are installed in beside the running
// binary: <bin>/../libexec/krvapp in an installed tree, <build>/appdir in a
// build; "" when neither holds any of them.
std::string installed_programs_dir();

// Whether `dir` is installed_programs_dir() (the same directory by any path).
bool is_installed_programs_dir(const std::string& dir);

// Where a run's programs come from: `dir` when it holds any of them, else
// the installed ones; "" when there are none in either.
std::string programs_source(const std::string& dir);

// The folder of pictures of one's own in `dir` ("pictures", any letter case);
// "" when there is none.
std::string pictures_in(const std::string& dir);

// krvpaint, the painter of pictures of one's own: beside the running binary
// in a build, with the installed programs in an installed tree.
std::string painter_path();

// The picture of one's own in the folder `pictures` for the program `program`
// (KRV1.ANS for KRV1.EXE, both in any letter case), its name as spelled there;
// "" when there is none or `program` is no display program.
std::string picture_for(const std::string& pictures, std::string_view program);

// The display program made of the picture at `path`: the picture's bytes
// behind a first line "#!<painter_path()>", so that the kernel starts the
// painter on the file itself. False with `why` told when the picture cannot
// be read or the painter's path cannot stand on such a line (a blank in it,
// or over 120 characters).
bool picture_program(const std::string& path, std::string& bytes, std::string& why);

}  // namespace krv
