#include "flow/menu.h"

#include <array>

#include "machine/machine.h"
#include "screen/keys.h"
#include "run/stop.h"
#include "flow/prompts.h"
#include "flow/quit.h"
#include "forms/form.h"

namespace krv {
namespace {

struct Colour {
  int fg, bg;
};
constexpr Colour kNormal{8, 0};
constexpr Colour kHighlight{15, 0};

struct Entry {
  std::string_view text;
  int row, col;
};

constexpr std::array<Entry, 5> kEntries = {{
    {"artist", 10, 60},
    {"coder", 11, 60},
    {"musician", 12, 59},
    {"distro", 13, 60},
    {"quit to dos", 14, 58},
}};

struct Paint {
  MenuState entry;
  Colour colour;
};

// One row per state: what entering it repaints, in order, its neighbours and
// the labels of entering it and polling in it.
struct StateRow {
  std::array<Paint, 3> repaint;
  MenuState up, down;
  int enter_label, poll_label;
};

using enum MenuState;
constexpr std::array<StateRow, 5> kStates = {{
    {{{{quit, kNormal}, {artist, kHighlight}, {coder, kNormal}}}, quit, coder, 10, 20},
    {{{{artist, kNormal}, {coder, kHighlight}, {musician, kNormal}}}, artist, musician, 40, 45},
    {{{{coder, kNormal}, {musician, kHighlight}, {distro, kNormal}}}, coder, distro, 60, 65},
    {{{{quit, kNormal}, {musician, kNormal}, {distro, kHighlight}}}, musician, quit, 80, 85},
    {{{{distro, kNormal}, {artist, kNormal}, {quit, kHighlight}}}, distro, artist, 100, 105},
}};

constexpr const StateRow& row_of(MenuState s) { return kStates[static_cast<int>(s)]; }

void enter_menu_state(Machine& machine, MenuState s) {
  const StateRow& r = row_of(s);
  int n = 0;
  for (const Paint& p : r.repaint) {
    const Entry& e = kEntries[static_cast<int>(p.entry)];
    step(r.enter_label, ++n);
    machine.move_cursor(e.row, e.col);
    step(r.enter_label, ++n);
    machine.set_color(p.colour.fg, p.colour.bg);
    step(r.enter_label, ++n);
    machine.print_line(e.text);
  }
}

// The menu's key loop: moves repaint and go on polling; Enter returns the state
// whose action starts.
MenuState poll_menu(Machine& machine, MenuState s) {
  for (;;) {
    step(row_of(s).poll_label, 1);
    const KeyString k = machine.read_key();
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
  step(1, 1);
  machine.clear_screen();
  step(1, 2);
  machine.run_command("MENUSCR.EXE");
  step(1, 3);
}

Role role_of(MenuState s) {
  constexpr std::array<Role, 4> roles = {Role::artist, Role::coder, Role::musician, Role::distro};
  return roles[static_cast<int>(s)];
}

}  // namespace

void start_up(Machine& machine) {
  constexpr int none = ProgramPoint::kNoLabel;
  step(none, 1);
  machine.clear_screen();
  step(none, 2);
  machine.run_command("ren KRVAPP.DAT KRV.EXE");
  step(none, 3);
  machine.run_command("KRV >nul");
  step(none, 4);
  machine.run_command("PREP >nul");
  step(none, 5);
  machine.run_command("KRV1.EXE");
  step(none, 6);
  machine.move_cursor(16, 25);
  step(none, 7);
  machine.set_color(7);
  step(none, 8);
  machine.print_line(enter_prompt);
  wait_for_enter(machine, none, 9);

  // The menu owns the AnswerSet's lifetime and the current state; a form runs to
  // its end inside the loop, so the call depth stays flat however long the run.
  AnswerSet answers;
  for (;;) {
    back_to_menu(machine);
    const MenuState chosen = poll_menu(machine, MenuState::artist);
    if (chosen == MenuState::quit) quit_sequence(machine);
    run_form(machine, role_of(chosen), answers);
  }
}

}  // namespace krv
