// Whole runs of the program on the FakeMachine: the directory the quit
// sequence cleans up, the keys that fill a form, and the run itself.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_machine.h"
#include "flow/menu.h"
#include "forms/form.h"
#include "run/points.h"
#include "run/run.h"
#include "run/stop.h"
#include "temp_dir.h"

namespace krv::testing {

// The display programs, which the quit sequence deletes: missing, it stops.
inline void make_display_programs() {
  for (const char* name : {"FORMD1.EXE", "FORMD2.EXE", "PREP.EXE", "KRV1.EXE", "FORMC1.EXE", "FORMC2.EXE", "FORMA1.EXE",
                           "FORMA2.EXE", "FORMM1.EXE", "FORMM2.EXE", "MENUSCR.EXE", "KRVEND.EXE"})
    make_file(name, "");
}

// How each form is reached from the menu's first entry and how many typed
// answers its second page and its Other Info block take, by Role.
struct FormScript {
  int downs, second_page, other_info;
};
inline constexpr std::array<FormScript, 4> kFormScripts = {{{0, 0, 7}, {1, 6, 7}, {2, 1, 7}, {3, 7, 6}}};

// From the menu as back_to_menu leaves it: the form of `role` chosen and filled
// in; the handle is "p0", `initials` name the file, `medium` are the keys
// typed at the artist's choice. Answers are short and distinct.
// "p3" and the like: a short answer made distinct by its number.
inline std::string numbered(std::string prefix, int n) {
  prefix += std::to_string(n);
  return prefix;
}

inline void type_form(FakeMachine& m, Role role, const std::string& initials,
                      const std::vector<KeyString>& medium = {"1"}) {
  const FormScript& f = kFormScripts[static_cast<int>(role)];
  for (int i = 0; i < f.downs; ++i) m.type({KeyString(key::down)});
  m.type({KeyString(key::enter)});
  for (int i = 0; i < 14; ++i) m.type_line(i == 9 ? initials : numbered("p", i));
  if (role == Role::artist) m.type(medium);
  for (int i = 0; i < f.second_page; ++i) m.type_line(numbered("s", i));
  for (int i = 0; i < f.other_info; ++i) m.type_line(numbered("o", i));
}

// A run through every statement: the intro, the menu both ways round, each
// form (the artist with each key), the quit sequence to the end.
inline void type_whole_run(FakeMachine& m) {
  const KeyString up(key::up), down(key::down), enter(key::enter);
  m.type({"x", enter});
  m.type({down, down, down, down, down, up, up, up, up, up});
  type_form(m, Role::artist, "A1", {"x", "1"});
  type_form(m, Role::coder, "C1");
  type_form(m, Role::musician, "M1");
  type_form(m, Role::distro, "D1");
  for (const char* k : {"2", "3", "4", "5"}) type_form(m, Role::artist, std::string("A") + k, {k});
  m.type({up, enter, "x", enter});
}

// Runs the program on `m`: how it ended, or nothing when the script ran out.
// The application file is closed afterwards, as the end of a run closes it.
inline std::optional<ProgramEnd> run_program(FakeMachine& m) {
  std::optional<ProgramEnd> end;
  try {
    start_up(m);
  } catch (const ProgramEnd& e) {
    end = e;
  } catch (const ScriptRanOut&) {
  }
  m.app_file().close_at_end();
  return end;
}

// Each program point entered while the object lives goes to `trace`.
class PointTrace {
 public:
  explicit PointTrace(std::function<void(ProgramPoint)> trace) { the_run().trace(std::move(trace)); }
  ~PointTrace() { the_run().trace({}); }
  PointTrace(const PointTrace&) = delete;
  PointTrace& operator=(const PointTrace&) = delete;
};

}  // namespace krv::testing
