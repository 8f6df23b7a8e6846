// The program points: the line labels a stop report names and the count of the
// steps under each. A report shows the label in its text and the label and the
// step in hex in its address, so these numbers are what a user quotes back:
// tests/unit/expected/program_points.txt lists every address a run can stop at,
// and a change to a label or to the statements under it shows there in review.
#pragma once

namespace krv {

// A program point: the line label (kNoLabel for the start-up sequence) and the
// number of the step within it.
struct ProgramPoint {
  static constexpr int kNoLabel = -1;
  int label = kNoLabel;
  int step = 0;
};

// The line labels, named by what runs under them.
namespace label {
inline constexpr int start_up = ProgramPoint::kNoLabel;  // the intro: no line number
inline constexpr int menu = 1;                           // back to the menu: clear, its picture
inline constexpr int highlight_artist = 10, poll_artist = 20;
inline constexpr int artist_form = 30;  // the artist's personal details
inline constexpr int highlight_coder = 40, poll_coder = 45;
inline constexpr int coder_form = 50;
inline constexpr int highlight_musician = 60, poll_musician = 65;
inline constexpr int musician_form = 70;
inline constexpr int highlight_distro = 80, poll_distro = 85;
inline constexpr int distro_form = 90;
inline constexpr int highlight_quit = 100, poll_quit = 105;
inline constexpr int quit = 110;
inline constexpr int artist_medium = 120;         // the wait for the artist's key
inline constexpr int artist_medium_chosen = 121;  // 121 to 125: the sentence of key 1 to 5
inline constexpr int artist_other_info = 130;
}  // namespace label

// The steps of the program points a sequence goes through. Each statement is
// one step: next() before it enters the point in the run (Run::enter), which
// runs break_check, so a stop or a break names the statement it happened in.
class Steps {
 public:
  explicit Steps(int label) : label_(label) {}
  // Moves on to the point `label`, its steps counted from 1 again.
  void enter(int label) {
    label_ = label;
    step_ = 0;
  }
  // Enters the next step.
  void next();
  // Enters the current step once more: a wait that polls again.
  void again();

 private:
  int label_;
  int step_ = 0;
};

}  // namespace krv
