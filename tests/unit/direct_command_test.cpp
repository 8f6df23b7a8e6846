// The interpreter's work done in the program: each command line comes to
// what krvcmd would do with it, or goes to krvcmd.
#include "dos/direct_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace krv {
namespace {

using Kind = DirectCommand::Kind;
using Words = std::vector<std::string>;

// Each row starts from the same four files, gives one line to direct_command and compares the
// decision, the message and the directory left behind.
TEST(DirectCommand, DoesWhatKrvcmdDoesOrHandsTheLineToIt) {
  struct Case {
    const char* line;
    Kind kind;
    const char* message;  // for done
    Words argv;           // for a program
    const char* output;   // for a program
    Words files;          // the directory after it
  };
  // Listed in byte order, as the expected listings are: after the second rename jd-art.app comes
  // last, because 'j' (0x6A) sorts above 'R' (0x52).
  const Words before{"DiSTRO.APP", "KRV1.EXE", "MX-ART.APP", "RUN.BAT"};
  // clang-format off
  const Case cases[] = {
      {"", Kind::done, "", {}, "", before},
      {"  ", Kind::done, "", {}, "", before},
      {"REN DISTRO.APP JD-ART.APP", Kind::done, "", {}, "", {"JD-ART.APP", "KRV1.EXE", "MX-ART.APP", "RUN.BAT"}},
      {"rename distro.app jd-art.app", Kind::done, "", {}, "", {"KRV1.EXE", "MX-ART.APP", "RUN.BAT", "jd-art.app"}},
      {"REN DISTRO.APP mx-art.app", Kind::done, "Duplicate file name or file not found\r\n", {}, "", before},
      {"REN MISSING.APP X.APP", Kind::done, "Duplicate file name or file not found\r\n", {}, "", before},
      {"REN DISTRO.APP", Kind::done, "Invalid number of parameters\r\n", {}, "", before},
      {"REN DISTRO.APP x; rm -rf ~", Kind::done, "Invalid number of parameters\r\n", {}, "", before},
      {"MISSING.EXE", Kind::done, "Bad command or file name\r\n", {}, "", before},
      {"MISSING >nul", Kind::done, "Bad command or file name\r\n", {}, "", before},
      {"krv1 a  b", Kind::program, "", {"KRV1.EXE", "a", "b"}, "", before},
      {"KRV1>nul", Kind::program, "", {"KRV1.EXE"}, "/dev/null", before},
      {"KRV1 > NUL: x", Kind::program, "", {"KRV1.EXE", "x"}, "/dev/null", before},
      // The rest is krvcmd's: a batch file, and every other redirection.
      {"RUN", Kind::through_interpreter, "", {}, "", before},
      {"REN DISTRO.APP JD-ART.APP >nul", Kind::through_interpreter, "", {}, "", before},
      {"KRV1 >OUT.TXT", Kind::through_interpreter, "", {}, "", before},
      {"KRV1 >>nul", Kind::through_interpreter, "", {}, "", before},
      {"KRV1 <nul", Kind::through_interpreter, "", {}, "", before},
      {"KRV1 >nul >nul", Kind::through_interpreter, "", {}, "", before},
      {">nul", Kind::through_interpreter, "", {}, "", before},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new directory for each row, because a REN row changes its files and would otherwise spoil
    // the rows after it.
    testing::TempCurrentDir dir("krv-direct");
    // Mixed case on disk, so that both DISTRO.APP and distro.app have to find it without regard to
    // case.
    testing::make_file("DiSTRO.APP", "distro");
    testing::make_file("MX-ART.APP", "artist");
    // Empty but executable: the test looks at how the program would be started and does not start
    // it.
    testing::make_file("KRV1.EXE", "", 0755);
    testing::make_file("RUN.BAT", "KRV1\r\n");
    // A rename is carried out inside this call, so the directory must be filled before it and
    // listed after it.
    const DirectCommand d = direct_command(c.line);
    EXPECT_EQ(d.kind, c.kind) << c.line;
    EXPECT_EQ(d.message, c.message) << c.line;
    // The program's fields are looked at for this kind alone; env.back() on an empty list would be
    // undefined.
    if (c.kind == Kind::program) {
      EXPECT_EQ(d.program.path, "KRV1.EXE") << c.line;
      // The first word is the name found on disk, not the one typed, and a run of blanks separates
      // only once: "krv1 a  b" gives KRV1.EXE, a, b.
      EXPECT_EQ(d.program.argv, c.argv) << c.line;
      EXPECT_EQ(d.program.output, c.output) << c.line;
      EXPECT_EQ(d.program.env.back(), "TERM=ansi") << c.line;
    }
    // Checked for every kind: a REN line handed to the interpreter must not have renamed anything
    // yet.
    EXPECT_EQ(testing::entries(), c.files) << c.line;
  }
}

}  // namespace
}  // namespace krv
