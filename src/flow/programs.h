// The programs an application directory holds: the start-up data file, the
// start-up program and the display programs, run and deleted by name.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

inline constexpr std::array<std::string_view, 13> kAppPrograms = {
    "KRVAPP.DAT", "PREP.EXE",   "KRV1.EXE",   "MENUSCR.EXE", "FORMA1.EXE", "FORMA2.EXE", "FORMC1.EXE",
    "FORMC2.EXE", "FORMM1.EXE", "FORMM2.EXE", "FORMD1.EXE",  "FORMD2.EXE", "KRVEND.EXE"};

// The start-up data file under the name it has while a run goes on.
inline constexpr std::string_view kRunningDataFile = "KRV.EXE";

// Whether `name` is one of the programs (or the data file under its running
// name), without regard to letter case.
bool is_app_program(std::string_view name);

// The entries of `dir` (the current directory when empty) that are one of the
// programs (or the data file under its running name), as spelled there: each
// looked for by its name in capitals, then in small letters, never by listing
// the directory (a door directory holds every node's directory and lock).
std::vector<std::string> programs_in(const std::string& dir);

}  // namespace krv
