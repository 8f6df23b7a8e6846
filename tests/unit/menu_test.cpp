// The menu on the FakeMachine: its moves, what each repaints, and where Enter
// on each entry leads.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fake_machine.h"
#include "run/points.h"
#include "run/run.h"
#include "scripts.h"
#include "temp_dir.h"

namespace krv {
namespace {

using testing::FakeMachine;

// The entries top to bottom, where they stand, and the label of polling in each.
struct Entry {
  std::string_view text;
  int row, col, poll_label;
};
constexpr std::array<Entry, 5> kEntries = {{
    {"artist", 10, 60, label::poll_artist},
    {"coder", 11, 60, label::poll_coder},
    {"musician", 12, 59, label::poll_musician},
    {"distro", 13, 60, label::poll_distro},
    {"quit to dos", 14, 58, label::poll_quit},
}};
constexpr int kNormal = 8, kHighlight = 15;

bool is_poll(int label) {
  for (const Entry& e : kEntries)
    if (e.poll_label == label) return true;
  return false;
}

// Each move goes to the entry above or below, round from the last to the first
// and back, and repaints three entries: the new one bright, its neighbours
// (round the ends too) dim, the others not at all. Then the menu polls there.
TEST(Menu, EachMoveRepaintsTheNewEntryAndItsNeighbours) {
  for (int from = 0; from < 5; ++from) {
    for (const bool down : {false, true}) {
      const int to = (from + (down ? 1 : 4)) % 5;
      SCOPED_TRACE("from " + std::string(kEntries[from].text) + (down ? " down" : " up"));
      FakeMachine m;
      m.type({KeyString(key::enter)});
      for (int i = 0; i < from; ++i) m.type({KeyString(key::down)});
      m.type({KeyString(down ? key::down : key::up)});
      // At each poll: keep what the move before painted, then start blank.
      TextScreen painted;
      {
        testing::PointTrace trace([&](ProgramPoint p) {
          if (!is_poll(p.label)) return;
          painted = m.screen();
          m.screen().clear_screen();
        });
        EXPECT_FALSE(testing::run_program(m));
      }
      EXPECT_EQ(the_run().point().label, kEntries[to].poll_label);
      for (int e = 0; e < 5; ++e) {
        const Entry& entry = kEntries[e];
        const std::string shown(painted.row_text(entry.row).substr(entry.col - 1, entry.text.size()));
        if (e == to || e == (to + 1) % 5 || e == (to + 4) % 5) {
          EXPECT_EQ(shown, entry.text);
          EXPECT_EQ(painted.at(entry.row, entry.col).attr, make_attr(e == to ? kHighlight : kNormal, 0)) << entry.text;
        } else {
          EXPECT_EQ(shown, std::string(entry.text.size(), ' ')) << entry.text << " was repainted";
        }
      }
    }
  }
}

// Enter runs the entry's form from its first picture, or the quit sequence.
TEST(Menu, EnterOnEachEntryStartsItsAction) {
  struct Case {
    int downs;
    std::string_view first_command;
    ProgramPoint waits_at;  // the first wait for a key after it
  };
  // clang-format off
  const Case cases[] = {
      {0, "FORMA1.EXE", {label::artist_form, 5}}, {1, "FORMC1.EXE", {label::coder_form, 5}},
      {2, "FORMM1.EXE", {label::musician_form, 5}}, {3, "FORMD1.EXE", {label::distro_form, 5}},
      {4, "KRVEND.EXE", {label::quit, 6}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first_command));
    testing::TempCurrentDir dir("krv-menu");
    FakeMachine m;
    m.type({KeyString(key::enter)});
    for (int i = 0; i < c.downs; ++i) m.type({KeyString(key::down)});
    m.type({KeyString(key::enter)});
    EXPECT_FALSE(testing::run_program(m));
    ASSERT_FALSE(m.commands.empty());
    EXPECT_EQ(m.commands.back(), c.first_command);
    EXPECT_EQ(m.commands[m.commands.size() - 2], "MENUSCR.EXE");
    EXPECT_EQ(the_run().point().label, c.waits_at.label);
    EXPECT_EQ(the_run().point().step, c.waits_at.step);
  }
}

}  // namespace
}  // namespace krv
