// The artist's second page: one key from "1" to "5", read without echo.
#include <array>

#include "machine/machine.h"
#include "forms/form_run.h"

namespace krv {
namespace {

struct Choice {
  std::string_view key, caption;
};
constexpr std::array<Choice, 5> kChoices = {{
    {"1", " Has Chose ANSi"},
    {"2", " Has Chose ASCii"},
    {"3", " Has Chose VGA"},
    {"4", " Has Chose ANSi/ASCii"},
    {"5", " Has Chose ANSi/ASCii/VGA"},
}};

}  // namespace

// Polls until one of the five keys comes; the last key read, even a wrong one, stays in
// medium_key.
void artist_page(FormRun& run) {
  run.statements.enter(label::artist_medium);
  for (;;) {
    run.answers.medium_key = run.statements.read_key();
    for (std::size_t i = 0; i < kChoices.size(); ++i) {
      if (run.answers.medium_key == kChoices[i].key) {
        // The labels follow one another in key order: key "3" has i = 2 and enters
        // artist_medium_chosen + 2.
        run.statements.enter(label::artist_medium_chosen + static_cast<int>(i));
        run.write(run.answers.handle + std::string(kChoices[i].caption));
        // Entered here because other_info_block, which run_form calls next, enters no label of its
        // own.
        run.statements.enter(label::artist_other_info);
        return;
      }
    }
    if (run.answers.medium_key.empty()) run.machine.wait_for_input();
    run.statements.enter(label::artist_medium);
  }
}

}  // namespace krv
