/*
 * Takes an application form from its first picture to the renamed file. run_form builds one
 * FormRun and passes it through start_form, the role's second page, other_info_block and
 * finish_form, in that order: start_form opens the application file the later steps write to, and
 * finish_form closes and renames it. What differs between the roles comes from kRoles, the first
 * page's questions come from kPersonal, and the answers land in an AnswerSet that the caller owns.
 */
#include "forms/form.h"

#include <array>

#include "forms/form_run.h"
#include "machine/machine.h"

namespace krv {
namespace {

// In the order of Role. The distro form borrows the artist's header caption
// and rename suffix.
constexpr std::array<RoleForm, 4> kRoles = {{
    {.role = Role::artist,
     .first_page = "FORMA1.EXE",
     .file_name = "ARTIST.APP",
     .header_caption = "Artist App For ",
     .second_page = "FORMA2.EXE",
     .rename_source = "ARTIST.APP",
     .rename_suffix = "-ART.APP",
     .row22_column = 21,
     .row22_caption = " Drew For: ",
     .first_other_info_row = 17,
     .label = label::artist_form},
    {.role = Role::coder,
     .first_page = "FORMC1.EXE",
     .file_name = "CODER.APP",
     .header_caption = "Coder App For ",
     .second_page = "FORMC2.EXE",
     .rename_source = "CODER.APP",
     .rename_suffix = "-CODE.APP",
     .row22_column = 20,
     .row22_caption = " Coded For: ",
     .first_other_info_row = 17,
     .label = label::coder_form},
    {.role = Role::musician,
     .first_page = "FORMM1.EXE",
     .file_name = "MUSiC.APP",
     .header_caption = "Music App For ",
     .second_page = "FORMM2.EXE",
     .rename_source = "MUSiC.APP",
     .rename_suffix = "-MUS.APP",
     .row22_column = 22,
     .row22_caption = " Tracked For: ",
     .first_other_info_row = 17,
     .label = label::musician_form},
    {.role = Role::distro,
     .first_page = "FORMD1.EXE",
     .file_name = "DiSTRO.APP",
     .header_caption = "Artist App For ",
     .second_page = "FORMD2.EXE",
     .rename_source = "DISTRO.APP",
     .rename_suffix = "-ART.APP",
     .row22_column = 21,
     .row22_caption = " Ran His Board For: ",
     .first_other_info_row = 18,
     .label = label::distro_form},
}};

// Checked at compile time because role_form uses the enum value as an index: a row out of place
// would give a role another role's files and captions.
constexpr bool in_role_order() {
  for (std::size_t i = 0; i < kRoles.size(); ++i)
    if (kRoles[i].role != Role(i)) return false;
  return true;
}
static_assert(in_role_order(), "kRoles is indexed by Role");

// Together with first_other_info_row this sets the number of Other Info lines: rows 17 to 23 make
// seven, the size of AnswerSet::other_info. A first row above 17 would run past that array.
constexpr int kLastRow = 23;

// The personal details page, top to bottom. Most answers are written at once
// as handle + caption + answer + suffix; the rest say how below.
enum class Line { sentence, header, none, location, role_years };
// The answer is a pointer to member, so the table can be constant and still be applied to the
// AnswerSet of the current run.
struct PersonalQuestion {
  int row, col;  // col 0: the role's row-22 column
  std::string AnswerSet::*answer;
  Line line;
  std::string_view caption, suffix;
};

// The order matters: the handle comes first because the later sentences begin with it, and
// location_d comes after the other three location parts because its row writes the sentence that
// uses all four.
constexpr PersonalQuestion kPersonal[] = {
    {10, 9, &AnswerSet::handle, Line::header, "", ""},
    {11, 13, &AnswerSet::real_name, Line::sentence, "'s Real Name is: ", ""},
    {12, 22, &AnswerSet::voice_phone, Line::sentence, "'s Voice Phone Number is: ", ""},
    {13, 21, &AnswerSet::data_phone, Line::sentence, "'s Data Phone Number is: ", ""},
    {14, 17, &AnswerSet::birth_date, Line::sentence, "'s Was Born on : ", ""},
    {15, 11, &AnswerSet::location_a, Line::none, "", ""},
    {16, 20, &AnswerSet::location_b, Line::none, "", ""},
    {17, 10, &AnswerSet::location_c, Line::none, "", ""},
    {18, 8, &AnswerSet::location_d, Line::location, "", ""},
    {19, 12, &AnswerSet::initials, Line::sentence, " Wants His Initials to Be: ", ""},
    {20, 15, &AnswerSet::past_affils, Line::sentence, "'s Past Affils Are: ", ""},
    {21, 18, &AnswerSet::current_affils, Line::sentence, "'s Current Affils Are: ", ""},
    {22, 0, nullptr, Line::role_years, "", " Years"},
    {23, 17, &AnswerSet::bbsing_years, Line::sentence, " Has Been BBSin' For: ", " Years"},
};

}  // namespace

const RoleForm& role_form(Role role) { return kRoles[static_cast<int>(role)]; }

void FormRun::ask(int row, int col, std::string& answer) {
  statements.move_cursor(row, col);
  answer = statements.input_field();
}

void FormRun::write(std::string_view line) { statements.print_to_file(line); }

void start_form(FormRun& run) {
  const RoleForm& f = run.form;
  AnswerSet& a = run.answers;
  Statements& s = run.statements;
  s.run_command(f.first_page);
  s.open_file(f.file_name);
  if (run.observer) run.observer->form_opened(run.machine.app_file().name());
  s.move_cursor(10, 9);
  s.set_color(7, 0);
  // Calling ask for the first question as well would move the cursor a second time and so add a
  // step.
  bool first = true;
  for (const PersonalQuestion& q : kPersonal) {
    // The role_years row has a null answer pointer, so it must be told apart before a.*q.answer is
    // evaluated. Its answer goes into the role's own slot, so the years typed in one form do not
    // overwrite those of another.
    std::string& answer = q.line == Line::role_years ? a.role_years[static_cast<int>(f.role)] : a.*q.answer;
    if (first) {
      // The first question stands where the cursor was just put.
      answer = s.input_field();
      first = false;
    } else {
      // The coder's row 22, for example, has col 0 in the table and is asked at column 20.
      run.ask(q.row, q.col == 0 ? f.row22_column : q.col, answer);
    }
    switch (q.line) {
      case Line::header:
        run.write(std::string(f.header_caption) + a.handle);
        break;
      case Line::sentence:
        // With the handle ACE and the answer 5, the last row writes "ACE Has Been BBSin' For: 5
        // Years".
        run.write(a.handle + std::string(q.caption) + answer + std::string(q.suffix));
        break;
      case Line::role_years:
        run.write(a.handle + std::string(f.row22_caption) + answer + std::string(q.suffix));
        break;
      case Line::location:
        // The parts are not written in the order they were asked: answers A, B, C and D give "The
        // C Region , D, B, A".
        run.write(a.handle + " is Living in: The " + a.location_c + " Region , " + a.location_d + ", " + a.location_b +
                  ", " + a.location_a);
        break;
      case Line::none:
        break;
    }
  }
  s.run_command(f.second_page);
}

void other_info_block(FormRun& run) {
  const int first = run.form.first_other_info_row;
  auto& lines = run.answers.other_info;
  // The first line is asked apart from the rest because the heading goes into the file between its
  // input and its text.
  run.ask(first, 2, lines[0]);
  run.write("Other Info...");
  run.write(lines[0]);
  // The row and the index move together. From first = 18, rows 19 to 23 fill lines[1] to lines[5],
  // and lines[6] keeps what an earlier form left there.
  for (int row = first + 1, i = 1; row <= kLastRow; ++row, ++i) {
    run.ask(row, 2, lines[i]);
    run.write(lines[i]);
  }
}

// With the initials JD, the coder's CODER.APP becomes JD-CODE.APP.
void finish_form(FormRun& run) {
  const RoleForm& f = run.form;
  Statements& s = run.statements;
  // Closed before the rename, as form_finished reports a file that is already closed.
  s.close_file();
  s.clear_screen();
  s.set_color(7);
  // The initials are data: the rename is done by the file service, never by
  // an interpreter.
  auto renamed = s.rename_file(f.rename_source, run.answers.initials + std::string(f.rename_suffix));
  if (!renamed) {
    // Shown as REN shows it, for the moment before the menu clears the screen.
    run.machine.write_output("Duplicate file name or file not found\r\n");
    run.machine.flush();
    // A refused rename leaves the file under its old name, and the observer is told that one.
    renamed = run.machine.app_file().name();
  }
  if (run.observer) {
    // The sync comes before the report, so the observer hears of the name only afterwards.
    run.machine.app_file().sync_rename();
    run.observer->form_finished(*renamed);
  }
}

void run_form(Machine& machine, Role role, AnswerSet& answers, FormObserver* observer) {
  FormRun run(machine, role_form(role), answers, observer);
  start_form(run);
  switch (role) {
    case Role::artist:
      artist_page(run);
      break;
    case Role::coder:
      coder_page(run);
      break;
    case Role::musician:
      musician_page(run);
      break;
    case Role::distro:
      distro_page(run);
      break;
  }
  other_info_block(run);
  finish_form(run);
}

}  // namespace krv
