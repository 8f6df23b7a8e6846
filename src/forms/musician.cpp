// The musician's second page: the kind of music tracked.
#include "forms/form_run.h"

namespace krv {

void musician_page(FormRun& run) {
  static constexpr SecondPageQuestion kQuestions[] = {
      {15, 11, &AnswerSet::music_kind, " Tracks ", " MuZiK"},
  };
  ask_second_page(run, kQuestions);
}

}  // namespace krv
