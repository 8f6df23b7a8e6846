// What a form's steps share while it runs: the machine, its role, the answers,
// its statements at the program point they are at, and who is told of its
// file.
#pragma once

#include <string>
#include <string_view>

#include "forms/form.h"
#include "machine/statements.h"

namespace krv {

class FormRun {
 public:
  FormRun(Machine& run_machine, const RoleForm& run_form, AnswerSet& run_answers, FormObserver* run_observer)
      : machine(run_machine),
        form(run_form),
        answers(run_answers),
        statements(run_machine, run_form.label),
        observer(run_observer) {}

  Machine& machine;
  const RoleForm& form;
  AnswerSet& answers;
  Statements statements;
  FormObserver* observer;

  // move_cursor to the answer's place, then input_field into `answer`: two steps.
  void ask(int row, int col, std::string& answer);
  // One line of the application file: one step.
  void write(std::string_view line);
};

void start_form(FormRun& run);
void other_info_block(FormRun& run);
void finish_form(FormRun& run);
// A second page of typed questions, each line written right after its answer.
template <std::size_t N>
void ask_second_page(FormRun& run, const SecondPageQuestion (&questions)[N]) {
  for (const SecondPageQuestion& q : questions) {
    std::string& answer = run.answers.*q.answer;
    run.ask(q.row, q.col, answer);
    run.write(run.answers.handle + std::string(q.before) + answer + std::string(q.after));
  }
}

// The second pages.
void artist_page(FormRun& run);
void coder_page(FormRun& run);
void musician_page(FormRun& run);
void distro_page(FormRun& run);

}  // namespace krv
