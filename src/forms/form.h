// The form skeleton: the roles and their parameters, the answers, and the
// steps every form runs (personal details, second page, Other Info, ending).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace krv {

class Machine;

enum class Role { artist, coder, musician, distro };

// One value per question of the four forms, empty at start and kept for the
// whole run; every form asks again each question whose answer it writes.
struct AnswerSet {
  std::string handle, real_name, voice_phone, data_phone, birth_date;
  std::string location_a, location_b, location_c, location_d;
  std::string initials, past_affils, current_affils, bbsing_years;
  std::array<std::string, 4> role_years;  // by Role
  std::array<std::string, 7> other_info;
  // artist
  std::string medium_key;
  // coder
  std::string main_language, other_languages, mouse_support, vga_support, music_support, self_rating;
  // musician
  std::string music_kind;
  // distro
  std::string bbs_name, board_type, other_support, drive_space, modem_type, node_count, board_nup;
};

// A typed question of a second page and the sentence written after it:
// handle + before + answer + after.
struct SecondPageQuestion {
  int row, col;
  std::string AnswerSet::*answer;
  std::string_view before, after;
};

// Everything in which the four forms' common steps differ.
struct RoleForm {
  Role role;
  std::string_view first_page, file_name, header_caption, second_page;
  // The form ends with REN <rename_source> <initials><rename_suffix>.
  std::string_view rename_source, rename_suffix;
  int row22_column;
  std::string_view row22_caption;
  int first_other_info_row;
  int label;  // the program point of the whole form (the artist's first page only)
};

const RoleForm& role_form(Role role);

// Who is told of a form's application file (a door delivers it).
class FormObserver {
 public:
  // The form's application file is open under `file_name`.
  virtual void form_opened(std::string_view file_name) = 0;
  // The form has ended and its file, closed, has the name `file_name` (the new
  // one, or the old one when the rename was refused).
  virtual void form_finished(std::string_view file_name) = 0;

 protected:
  ~FormObserver() = default;
};

// Runs the form of `role` from its first picture to its rename, telling
// `observer` (when given) of its file; the caller goes back to the menu
// afterwards.
void run_form(Machine& machine, Role role, AnswerSet& answers, FormObserver* observer = nullptr);

}  // namespace krv
