// The distro's second page: seven typed questions about the board.
#include "forms/form_run.h"

namespace krv {

// The questions fill rows 10 to 16, so Other Info has to start lower than in the other forms:
// kRoles gives it row 18, not 17.
void distro_page(FormRun& run) {
  static constexpr SecondPageQuestion kQuestions[] = {
      {10, 24, &AnswerSet::bbs_name, "'s BBS Name is: ", ""},
      {11, 36, &AnswerSet::board_type, "'s Board is a ", " Board"},
      {12, 31, &AnswerSet::other_support, "'s Board Supports The Other: ", ""},
      {13, 23, &AnswerSet::drive_space, "'s Board Has ", " Drive Space"},
      {14, 18, &AnswerSet::modem_type, "'s Board Runs on a ", " Modem"},
      {15, 19, &AnswerSet::node_count, "'s Has ", " Nodes"},
      {16, 7, &AnswerSet::board_nup, "'s Boards Nup is: ", ""},
  };
  // With the handle ACE and the answer 2, the node question writes "ACE's Has 2 Nodes".
  ask_second_page(run, kQuestions);
}

}  // namespace krv
