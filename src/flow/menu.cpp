#include "flow/menu.h"

#include <array>

#include "flow/prompts.h"
#include "flow/quit.h"
#include "forms/form.h"
#include "machine/statements.h"
#include "screen/keys.h"

namespace krv {
namespace {

struct Colour {
  int fg, bg;
};
constexpr Colour kNormal{8, 0};
constexpr Colour kHighlight{15, 0};

// What entering a state repaints: one entry in one colour.
struct Paint {
  MenuState entry;
  Colour colour;
};

// One row per state, in the order of MenuState: its entry and where it stands,
// what entering it repaints, in order, its neighbours and the labels of
// entering it and polling in it.
struct StateRow {
  MenuState state;
  std::string_view text;
  int row, col;
  std::array<Paint, 3> repaint;
  MenuState up, down;
  int enter_label, poll_label;
};

using enum MenuState;
constexpr std::array<StateRow, 5> kStates = {{
    {.state = artist,
     .text = "artist",
     .row = 10,
     .col = 60,
     .repaint = {{{quit, kNormal}, {artist, kHighlight}, {coder, kNormal}}},
     .up = quit,
     .down = coder,
     .enter_label = label::highlight_artist,
     .poll_label = label::poll_artist},
    {.state = coder,
     .text = "coder",
     .row = 11,
     .col = 60,
     .repaint = {{{artist, kNormal}, {coder, kHighlight}, {musician, kNormal}}},
     .up = artist,
     .down = musician,
     .enter_label = label::highlight_coder,
     .poll_label = label::poll_coder},
    {.state = musician,
     .text = "musician",
     .row = 12,
     .col = 59,
     .repaint = {{{coder, kNormal}, {musician, kHighlight}, {distro, kNormal}}},
     .up = coder,
     .down = distro,
     .enter_label = label::highlight_musician,
     .poll_label = label::poll_musician},
    {.state = distro,
     .text = "distro",
     .row = 13,
     .col = 60,
     .repaint = {{{quit, kNormal}, {musician, kNormal}, {distro, kHighlight}}},
     .up = musician,
     .down = quit,
     .enter_label = label::highlight_distro,
     .poll_label = label::poll_distro},
    {.state = quit,
     .text = "quit to dos",
     .row = 14,
     .col = 58,
     .repaint = {{{distro, kNormal}, {artist, kNormal}, {quit, kHighlight}}},
     .up = distro,
     .down = artist,
     .enter_label = label::highlight_quit,
     .poll_label = label::poll_quit},
}};

constexpr bool in_state_order() {
  for (std::size_t i = 0; i < kStates.size(); ++i)
    if (kStates[i].state != MenuState(i)) return false;
  return true;
}
static_assert(in_state_order(), "kStates is indexed by MenuState");

constexpr const StateRow& row_of(MenuState s) { return kStates[static_cast<int>(s)]; }

void enter_menu_state(Machine& machine, MenuState s) {
  const StateRow& r = row_of(s);
  Statements run(machine, r.enter_label);
  for (const Paint& p : r.repaint) {
    const StateRow& e = row_of(p.entry);
    run.move_cursor(e.row, e.col);
    run.set_color(p.colour.fg, p.colour.bg);
    run.print_line(e.text);
  }
}

// The menu's key loop: moves repaint and go on polling; Enter returns the state
// whose action starts.
MenuState poll_menu(Machine& machine, MenuState s) {
  for (;;) {
    const KeyString k = Statements(machine, row_of(s).poll_label).read_key();
    if (k == key::up) {
      s = row_of(s).up;
      enter_menu_state(machine, s);
    } else if (k == key::down) {
      s = row_of(s).down;
      enter_menu_state(machine, s);
    } else if (k == key::enter) {
      return s;
    } else if (k.empty()) {
      machine.wait_for_input();
    }
  }
}

void back_to_menu(Machine& machine) {
  Statements run(machine, label::menu);
  run.clear_screen();
  run.run_command("MENUSCR.EXE");
  run.jump();
}

// The forms of the menu's first four states.
constexpr std::array<Role, 4> kRoleOf = {Role::artist, Role::coder, Role::musician, Role::distro};
static_assert(kRoleOf[int(artist)] == Role::artist && kRoleOf[int(coder)] == Role::coder &&
              kRoleOf[int(musician)] == Role::musician && kRoleOf[int(distro)] == Role::distro);

}  // namespace

void start_up(Machine& machine, const Settings& settings, FormObserver* forms, const EndWords* end) {
  Statements run(machine, label::start_up);
  run.clear_screen();
  run.run_command("ren KRVAPP.DAT KRV.EXE");
  run.run_command("KRV >nul");
  run.run_command("PREP >nul");
  run.run_command("KRV1.EXE");
  run.move_cursor(16, 25);
  run.set_color(7);
  run.print_line(enter_prompt);
  run.wait_for_enter();

  // The menu owns the AnswerSet's lifetime and the current state; a form runs to
  // its end inside the loop, so the call depth stays flat however long the run.
  AnswerSet answers;
  for (;;) {
    back_to_menu(machine);
    const MenuState chosen = poll_menu(machine, MenuState::artist);
    if (chosen == MenuState::quit) quit_sequence(machine, settings, end);
    run_form(machine, kRoleOf[static_cast<int>(chosen)], answers, forms);
  }
}

}  // namespace krv
