// The coder's second page: six typed questions about the applicant's code.
#include "forms/form_run.h"

namespace krv {

void coder_page(FormRun& run) {
  static constexpr SecondPageQuestion kQuestions[] = {
      {10, 20, &AnswerSet::main_language, " Mainly Codes In: ", ""},
      {11, 18, &AnswerSet::other_languages, " Also Codes In: ", ""},
      {12, 45, &AnswerSet::mouse_support, " Can do mouse Support: ", ""},
      {13, 43, &AnswerSet::vga_support, " Can do VGA: ", ""},
      {14, 45, &AnswerSet::music_support, " Can do MuZiK Support: ", ""},
      {15, 36, &AnswerSet::self_rating, " Rates Himself on 1 - 10: ", ""},
  };
  ask_second_page(run, kQuestions);
}

}  // namespace krv
