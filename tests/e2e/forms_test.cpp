// The four application forms through the shipped application directory: what
// the applicant types, key by key, against the application file it leaves.
// The files under expected/ were written by hand from the forms' line lists
// (CP437, CR LF); they are the truth the program's output is held to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "app_steps.h"

namespace krv::e2e {
namespace {

namespace fs = std::filesystem;

// One filling-in of a form (see FormAnswers), the file it writes and its name at the end.
struct FormCase {
  const char* name;
  const FormLayout* layout;
  std::vector<std::string> answers;
  Refusal refusal;
  std::string choice;        // the artist's keys once page 2 stands
  std::string choice_ahead;  // the artist's keys typed with the last Enter of page 1
  const char* fixture;       // under expected/
  const char* renamed;       // the application's name at the end
};

// clang-format off
const FormCase kForms[] = {
    {"artist", &kArtistLayout,
     pixel_kid_answers(),
     {10, "Fire, Ice"},
     // None of 7, a letter, Enter or an arrow is a choice; 3 is.
     std::string("7a\r") + std::string(xterm::up) + std::string(kPixelKidChoice),
     "",
     "artist.app",
     "AR-ART.APP"},
    {"coder", &kCoderLayout,
     {"Byte Baron   ", "Jörg Müller", "", "555-0199", "1975", "  Germany", "Köln", "\"Nordrhein, Westfalen\"", "NRW",
      "CD", "Razor", "KRV", "9", "7",  //
      "Assembler", "\"C, Pascal\"", "Yes", "  yes  ", "no", "11",  //
      "Démo coder", "\"a, b, c\"", "", "x", "", "", "end"},
     {15, "C, Pascal"},
     "",
     "",
     "coder.app",
     "CD-CODE.APP"},
    {"musician", &kMusicianLayout,
     {"Fade Out", "\"Smith, John\"", "+1 212 555 0100", "+1 212 555 0101", "", "USA", "New York", "East", "NY",
      "  MX  ", "\"Legend, Crest\"", "none", "5", "10",  //
      "Café Jazz",                                        //
      "\"MOD, S3M, XM\"", "MOD and XM", "  tracker: FT2  ", "", "", "", "bye"},
     {kPage1 + 2, "MOD, XM"},
     "",
     "",
     "musician.app",
     "MX-MUS.APP"},
    // The distro's initials are the artist's on purpose: after an artist in
    // the same run its rename must fail.
    {"distro", &kDistroLayout,
     {"Sysop Sam", "Sam Ödegård", "+46 8 123 456", "+46 8 123 457", "1970-01-01", "Sweden", "Göteborg",
      "\"West, Coast\"", "", "AR", "Alpha", "Beta", "3", "12",  //
      "The Lighthouse", "  Renegade  ", "\"FidoNet, AmigaNet\"", "2 GB", "", "4", "sesame",  //
      "open 24h", "", "", "\"call, or write\"", "", "fin"},
     // Refused on row 21: the retyped line stands on row 24 and scrolls the page.
     {11, "Beta, Gamma"},
     "",
     "",
     "distro.app",
     "AR-ART.APP"},
};
// clang-format on
void PrintTo(const FormCase& f, std::ostream* out) { *out << f.name; }

const FormCase& kArtistForm = kForms[0];
const FormCase& kCoderForm = kForms[1];
const FormCase& kMusicianForm = kForms[2];
const FormCase& kDistroForm = kForms[3];

// A form with a handle and initials and every other answer empty.
FormCase bare_form(const FormLayout& layout, std::string handle, std::string initials) {
  FormCase f{"bare", &layout, std::vector<std::string>(fields(layout).size()), {}, "", "", "", ""};
  f.answers[0] = std::move(handle);
  f.answers[9] = std::move(initials);
  if (&layout == &kArtistLayout) f.choice = "1";
  return f;
}

// Fills in `f` from the menu and waits for the menu again; or stops when the
// program waits in field number `stop_at`.
void fill(AppRun& run, const FormCase& f, std::size_t stop_at = SIZE_MAX) {
  SCOPED_TRACE(f.name);
  fill_form(run, {f.layout, f.answers, f.refusal, f.choice, f.choice_ahead}, stop_at);
}

std::set<std::string> files_of(const AppDir& dir) {
  const auto names = dir.files();
  return {names.begin(), names.end()};
}

std::set<std::string> plus(std::set<std::string> names, std::initializer_list<std::string> more) {
  names.insert(more);
  return names;
}

class EachForm : public ::testing::TestWithParam<FormCase> {};

INSTANTIATE_TEST_SUITE_P(Forms, EachForm, ::testing::ValuesIn(kForms),
                         [](const auto& param_info) { return param_info.param.name; });

TEST_P(EachForm, WritesEveryAnswerInItsSentence) {
  const FormCase& f = GetParam();
  AppRun run;
  ASSERT_NO_FATAL_FAILURE(run.to_menu());
  const auto before = files_of(run.dir);
  ASSERT_NO_FATAL_FAILURE(fill(run, f));
  EXPECT_EQ(files_of(run.dir), plus(before, {f.renamed}));
  EXPECT_EQ(run.dir.read(f.renamed), expected_file(f.fixture));
}

// Four forms in one run: each asks everything again and writes only its own
// answers under its own header and row-22 caption. The artist's choice is
// typed ahead while its page 2 is painted, behind keys that are no choice. The
// distro comes last with the artist's initials: its rename fails, it keeps its
// own name and the menu comes back.
TEST(FormsInOneRun, EachFileHoldsOnlyItsOwnAnswers) {
  FormCase typed_ahead = kArtistForm;
  typed_ahead.choice = "";
  typed_ahead.choice_ahead = "7x3";
  AppRun run;
  ASSERT_NO_FATAL_FAILURE(run.to_menu());
  const auto before = files_of(run.dir);
  for (const FormCase& f : {typed_ahead, kCoderForm, kMusicianForm, kDistroForm}) {
    ASSERT_NO_FATAL_FAILURE(fill(run, f)) << f.name;
  }
  EXPECT_EQ(files_of(run.dir), plus(before, {"AR-ART.APP", "CD-CODE.APP", "MX-MUS.APP", "DiSTRO.APP"}));
  EXPECT_EQ(run.dir.read("AR-ART.APP"), expected_file("artist.app"));
  EXPECT_EQ(run.dir.read("CD-CODE.APP"), expected_file("coder.app"));
  EXPECT_EQ(run.dir.read("MX-MUS.APP"), expected_file("musician.app"));
  EXPECT_EQ(run.dir.read("DiSTRO.APP"), expected_file("distro.app"));
}

// The second filling-in starts a new CODER.APP with nothing of the first, and
// the first application, renamed, is left alone.
TEST(SameFormTwice, SecondFileIsNewAndFirstUntouched) {
  AppRun run;
  ASSERT_NO_FATAL_FAILURE(run.to_menu());
  const auto before = files_of(run.dir);
  ASSERT_NO_FATAL_FAILURE(fill(run, kCoderForm));
  ASSERT_NO_FATAL_FAILURE(fill(run, bare_form(kCoderLayout, "Q", "Q2")));
  EXPECT_EQ(files_of(run.dir), plus(before, {"CD-CODE.APP", "Q2-CODE.APP"}));
  EXPECT_EQ(run.dir.read("CD-CODE.APP"), expected_file("coder.app"));
  EXPECT_EQ(run.dir.read("Q2-CODE.APP"), expected_file("coder-empty.app"));
}

// A break or Ctrl+C inside a form ends the run; the file keeps, under the
// form's own name, every line written before.
struct BreakCase {
  const FormCase* form;
  std::size_t stop_at;  // the field the program waits in
  std::string keys;
  const char* file;
  std::size_t lines;
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.form->name << " at field " << c.stop_at; }

class BreakInForm : public ::testing::TestWithParam<BreakCase> {};

INSTANTIATE_TEST_SUITE_P(
    Forms, BreakInForm,
    ::testing::Values(BreakCase{&kArtistForm, kPage1, std::string(xterm::ctrl_break), "ARTIST.APP", 11},
                      BreakCase{&kCoderForm, 9, "C" + std::string(xterm::ctrl_break), "CODER.APP", 6},
                      BreakCase{&kMusicianForm, kPage1, "Acid" + std::string(xterm::ctrl_c), "MUSiC.APP", 11},
                      BreakCase{&kDistroForm, kPage1 + 7 + 1, "half" + std::string(xterm::ctrl_c), "DiSTRO.APP", 20}),
    [](const auto& param_info) {
      return std::string(param_info.param.form->name) + "_" + std::to_string(param_info.param.stop_at);
    });

TEST_P(BreakInForm, KeepsTheLinesWritten) {
  const BreakCase& c = GetParam();
  AppRun run;
  ASSERT_NO_FATAL_FAILURE(run.to_menu());
  const auto before = files_of(run.dir);
  ASSERT_NO_FATAL_FAILURE(fill(run, *c.form, c.stop_at));
  run.session.send(c.keys);
  ASSERT_TRUE(run.session.wait_for_text("Hit any key to return to system")) << run.session.screen().dump();
  EXPECT_TRUE(run.session.screen().contains("*Break*")) << run.session.screen().dump();
  run.session.send("x");
  EXPECT_EQ(run.wait_end(), 0);
  EXPECT_EQ(files_of(run.dir), plus(before, {c.file}));
  EXPECT_EQ(run.dir.read(c.file), first_lines(expected_file(c.form->fixture), c.lines));
}

// Initials are a file name and nothing else. The program's directory stands
// in one of our own beside an empty home, so that anything written next to
// it, into the home, or by a program started on the initials' behalf shows.
class Sandbox {
 public:
  Sandbox() {
    fs::create_directory(home);
    const char* tmpdir = std::getenv("TMPDIR");
    const std::optional<std::string> saved = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    ::setenv("TMPDIR", outer.path().c_str(), 1);
    run = std::make_unique<AppRun>(nullptr, std::map<std::string, std::optional<std::string>>{{"HOME", home}});
    if (saved) {
      ::setenv("TMPDIR", saved->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  std::set<std::string> beside() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(outer.path())) names.insert(e.path().filename().string());
    return names;
  }

  AppDir outer{AppDir::empty};
  std::string home = outer.file("home");
  std::unique_ptr<AppRun> run;
};

struct InitialsCase {
  std::string initials;
  std::string file;  // what the application is called at the end
};

void PrintTo(const InitialsCase& c, std::ostream* out) { *out << '"' << c.initials << '"'; }

class Initials : public ::testing::TestWithParam<InitialsCase> {};

INSTANTIATE_TEST_SUITE_P(Forms, Initials,
                         ::testing::Values(InitialsCase{"", "-ART.APP"}, InitialsCase{"$(id)", "$(id)-ART.APP"},
                                           InitialsCase{"`id`;a&b", "`id`;a&b-ART.APP"},
                                           InitialsCase{"x; rm -rf ~", "ARTIST.APP"},
                                           InitialsCase{"../x", "ARTIST.APP"}, InitialsCase{"a>b", "ARTIST.APP"},
                                           InitialsCase{"|sh", "ARTIST.APP"}),
                         [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

TEST_P(Initials, NameTheFileOnlyInItsDirectory) {
  const InitialsCase& c = GetParam();
  Sandbox box;
  AppRun& run = *box.run;
  ASSERT_NO_FATAL_FAILURE(run.to_menu());
  const auto before = files_of(run.dir);
  ASSERT_NO_FATAL_FAILURE(fill(run, bare_form(kArtistLayout, "h", c.initials)));
  EXPECT_EQ(files_of(run.dir), plus(before, {c.file}));
  EXPECT_NE(run.dir.read(c.file).find("h Wants His Initials to Be: " + c.initials + "\r\n"), std::string::npos);
  EXPECT_EQ(box.beside(), (std::set<std::string>{"home", fs::path(run.dir.path()).filename().string()}));
  EXPECT_TRUE(fs::is_empty(box.home));
}

// The musician's rename command is 22 characters and the initials; 124 is the
// longest command line. One more stops the run with the file already closed.
TEST(LongInitials, FillTheCommandLineToItsLimit) {
  AppRun run;
  ASSERT_NO_FATAL_FAILURE(run.to_menu());
  const std::string initials(102, 'M');
  ASSERT_NO_FATAL_FAILURE(fill(run, bare_form(kMusicianLayout, "m", initials)));
  EXPECT_FALSE(run.dir.exists("MUSiC.APP"));
  const std::string app = run.dir.read(initials + "-MUS.APP");
  EXPECT_EQ(std::count(app.begin(), app.end(), '\n'), 20);
  EXPECT_NE(app.find("m Wants His Initials to Be: " + initials + "\r\n"), std::string::npos);
}

TEST(LongInitials, OneMoreStopsWithTheFileClosed) {
  AppRun run;
  ASSERT_NO_FATAL_FAILURE(run.to_menu());
  const auto before = files_of(run.dir);
  const std::string initials(103, 'M');
  FormCase f = bare_form(kMusicianLayout, "m", initials);
  ASSERT_NO_FATAL_FAILURE(fill(run, f, f.answers.size() - 1));
  run.session.send(xterm::enter);
  ASSERT_TRUE(run.session.wait_for_text("Hit any key to return to system")) << run.session.screen().dump();
  const std::regex report("^Illegal function call in line 70 of module KRV1     at address 0046:[0-9A-F]{4} *$");
  const Screen screen = run.session.screen();
  bool reported = false;
  for (int r = 1; r <= screen.rows(); ++r) reported = reported || std::regex_search(screen.row_text(r), report);
  EXPECT_TRUE(reported) << screen.dump();
  run.session.send("x");
  EXPECT_EQ(run.wait_end(), 0);
  EXPECT_EQ(files_of(run.dir), plus(before, {"MUSiC.APP"}));
  const std::string app = run.dir.read("MUSiC.APP");
  EXPECT_EQ(std::count(app.begin(), app.end(), '\n'), 20);
  EXPECT_NE(app.find("m Wants His Initials to Be: " + initials + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace krv::e2e
