// The steps every end-to-end test of the program takes (the door's own are on
// top, in door_steps.h): the program started in a fresh copy of the
// application directory, the keys as an xterm sends them, the way to the
// menu, the forms' layout and answers (Pixel Kid's among them, with the files
// under expected/), and the pictures as our own decoder paints them.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/text_screen.h"
#include "harness.h"

namespace krv::e2e {

inline constexpr std::string_view kEnterPrompt = "-[SLAM ENTER TO CONTiNUE]-";

// Keys as an xterm sends them.
namespace xterm {
inline constexpr std::string_view up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
inline constexpr std::string_view home = "\x1b[H", end = "\x1b[F", ins = "\x1b[2~", del = "\x1b[3~";
inline constexpr std::string_view pgup = "\x1b[5~", pgdn = "\x1b[6~", f1 = "\x1bOP";
inline constexpr std::string_view ctrl_left = "\x1b[1;5D", ctrl_right = "\x1b[1;5C", ctrl_end = "\x1b[1;5F";
inline constexpr std::string_view enter = "\r", keypad_enter = "\x1bOM", backspace = "\x7f", tab = "\t";
inline constexpr std::string_view ctrl_c = "\x03", ctrl_break = "\x1c";
// A lone Esc is told from a sequence by the quiet after it: send it alone.
inline constexpr std::string_view esc = "\x1b";
}  // namespace xterm

// The menu entries, top to bottom, as the menu shows them.
struct MenuEntry {
  std::string_view text;
  int row, col;
};
inline constexpr MenuEntry kMenu[] = {
    {"artist", 10, 60}, {"coder", 11, 60}, {"musician", 12, 59}, {"distro", 13, 60}, {"quit to dos", 14, 58}};

// The program in a fresh copy of the application directory. `prepare` may
// change the directory before the program starts; `env` overrides the
// session's environment; `adjust` may change the rest of the session's
// options (say, send standard output to a file in the directory).
class AppRun {
 public:
  explicit AppRun(const std::function<void(AppDir&)>& prepare = {},
                  std::map<std::string, std::optional<std::string>> env = {},
                  const std::function<void(SessionOptions&)>& adjust = {});

  AppDir dir;
  PtySession session;

  // Waits for the intro's Enter prompt at row 16, column 25.
  void wait_intro();
  // From the start to the menu: the intro, Enter, the menu picture.
  void to_menu();
  // Waits until the menu picture stands and the menu polls (after start-up or a form).
  void wait_menu();
  // From the menu as it stands after back_to_menu: `downs` times cursor down, Enter.
  void choose(int downs);
  // Waits for `text` at row, column; fails the test with the screen when it never comes.
  void expect_at(int row, int col, std::string_view text);
  // Types `text` and Enter, then waits until the cursor has left the row.
  void answer(std::string_view text);
  // Waits for the program to end; its exit status.
  int wait_end();
};

// A place on the screen, 1-based.
struct Pos {
  int row, col;
};

// Where a form asks its questions, in order, and how the menu reaches it.
struct FormLayout {
  int downs;  // cursor downs from "artist" in the menu
  int row22_col;
  std::vector<Pos> page2;  // the typed questions of page 2 (none for the artist)
  int other_row;           // the first Other Info row; the block ends at row 23
};
extern const FormLayout kArtistLayout, kCoderLayout, kMusicianLayout, kDistroLayout;

// The personal details page's questions.
inline constexpr std::size_t kPage1 = 14;

// Every field of the form, in the order it asks them: page 1, page 2, Other Info.
std::vector<Pos> fields(const FormLayout& layout);

// A line typed at one field and refused there, before that field's answer.
struct Refusal {
  Refusal() = default;
  Refusal(std::size_t at, std::string typed) : field(at), keys(std::move(typed)) {}
  std::size_t field = SIZE_MAX;
  std::string keys;
};

// One filling-in of a form: every answer as typed (UTF-8, as a terminal sends
// it, or CP437 for a door's caller), field by field, page 1, page 2, Other Info.
struct FormAnswers {
  FormAnswers(const FormLayout* form, std::vector<std::string> typed, Refusal refused = {}, std::string keys = "",
              std::string keys_ahead = "")
      : layout(form),
        answers(std::move(typed)),
        refusal(std::move(refused)),
        choice(std::move(keys)),
        choice_ahead(std::move(keys_ahead)) {}
  const FormLayout* layout;
  std::vector<std::string> answers;
  Refusal refusal;
  std::string choice;                             // the artist's keys once page 2 stands
  std::string choice_ahead;                       // the artist's keys typed with the last Enter of page 1
  std::string enter = std::string(xterm::enter);  // the Enter key as the caller's terminal sends it
};

// Waits until an answer field waits for keys at `at` (the visible cursor there).
void wait_field(AppRun& run, Pos at);

// Fills in `f` from the menu and waits for the menu again (unless `then`
// says for nothing); or stops when the program waits in field number
// `stop_at` (for the artist, field kPage1 is the choice).
enum class ThenWait { for_menu, for_nothing };
void fill_form(AppRun& run, const FormAnswers& f, std::size_t stop_at = SIZE_MAX, ThenWait then = ThenWait::for_menu);

// The same steps on any session of the program, such as a second run in the
// first one's directory. fill_form goes on from the field `from` where the
// program waits (0: from the menu).
void wait_intro(PtySession& s);
void to_menu(PtySession& s, std::string_view enter = xterm::enter);
void wait_menu(PtySession& s);
void choose(PtySession& s, int downs);
void expect_at(PtySession& s, int row, int col, std::string_view text);
void answer(PtySession& s, std::string_view text, std::string_view enter = xterm::enter);
void wait_field(PtySession& s, Pos at);
void fill_form(PtySession& s, const FormAnswers& f, std::size_t from, std::size_t stop_at = SIZE_MAX,
               ThenWait then = ThenWait::for_menu);

// The artist's answers: page 1, the medium choice, Other Info, as typed or as
// the file holds them (the same but for CP437 letters).
struct ArtistAnswers {
  std::array<std::string, kPage1> personal = {"Zed",   "Zed Q", "555-0101", "555-0102", "1977", "City", "State",
                                              "North", "Land",  "AR",       "AAA",      "BBB",  "5",    "9"};
  std::string choice = "1";
  std::array<std::string, 7> other = {"other 1", "other 2", "other 3", "other 4", "other 5", "other 6", "other 7"};
};

// The artist form as `a` types it, the choice typed with page 1's last Enter.
FormAnswers artist_form(const ArtistAnswers& a);

// The lines ARTIST.APP holds once the first `answered` answers are given,
// in the order the form asks them (page 1's 14, the choice, Other Info's 7),
// `a` as the file holds it.
std::vector<std::string> artist_lines(const ArtistAnswers& a, std::size_t answered = SIZE_MAX);

// Lines as an application file holds them, each with CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

// The file `name` under tests/e2e/expected/ (written by hand: the truth an
// application file is held to), and the first `n` lines of a file's text,
// each with its CR LF.
std::string expected_file(const std::string& name);
std::string first_lines(const std::string& text, std::size_t n);

// Pixel Kid, the artist whose application is expected/artist.app: every
// answer as a UTF-8 terminal types it (medium choice 3, typed once page 2
// stands), and the application, whole or its first `lines` lines.
const std::vector<std::string>& pixel_kid_answers();
inline constexpr std::string_view kPixelKidChoice = "3";
std::string pixel_kid_app(std::size_t lines = SIZE_MAX);

// The terminal handed back as the run found it: the pty's modes (line
// editing, echo, signals, CR handling, flow control, output processing, the
// interrupt, quit and suspend keys) those of `fresh`.
void expect_modes_as_found(const PtySession& s, const struct termios& fresh);
// And what the program's last bytes leave: colours reset, the cursor shown
// in the terminal's own shape, and no alternate screen ever used.
void expect_cursor_handed_back(const PtySession& s);

// Waits until rows first_row..last_row of the terminal show `want`, colours
// included; fails the test with where they do not.
void expect_screen(PtySession& s, const TextScreen& want, int first_row = 1, int last_row = kRows);

// The screen the picture `name` (e.g. "MENUSCR") paints, as our own decoder
// paints it on a blank screen.
TextScreen picture(std::string_view name);

// Where `screen` and `expected` differ in rows first_row..last_row, as text for
// a failure message; empty when they are the same, colours included.
std::string differences(const Screen& screen, const TextScreen& expected, int first_row = 1, int last_row = kRows);

}  // namespace krv::e2e
