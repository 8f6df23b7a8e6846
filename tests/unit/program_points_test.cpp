// Every address a run can stop at, with the statement each one is, against
// tests/unit/expected/program_points.txt: adding, removing or moving a
// statement renumbers what a stop report shows, and the diff of that file says
// so in review. KRV_UPDATE_EXPECTED=1 writes the file anew from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos/files.h"
#include "fake_machine.h"
#include "flow/menu.h"
#include "run/points.h"
#include "run/stop.h"
#include "temp_dir.h"

namespace krv {
namespace {

using testing::FakeMachine;

// The labels by name, for the listing.
const std::map<int, std::string> kLabelNames = {
    {label::start_up, "start_up"},
    {label::menu, "menu"},
    {label::highlight_artist, "highlight_artist"},
    {label::poll_artist, "poll_artist"},
    {label::artist_form, "artist_form"},
    {label::highlight_coder, "highlight_coder"},
    {label::poll_coder, "poll_coder"},
    {label::coder_form, "coder_form"},
    {label::highlight_musician, "highlight_musician"},
    {label::poll_musician, "poll_musician"},
    {label::musician_form, "musician_form"},
    {label::highlight_distro, "highlight_distro"},
    {label::poll_distro, "poll_distro"},
    {label::distro_form, "distro_form"},
    {label::highlight_quit, "highlight_quit"},
    {label::poll_quit, "poll_quit"},
    {label::quit, "quit"},
    {label::artist_medium, "artist_medium"},
    {label::artist_medium_chosen + 0, "artist_medium_1"},
    {label::artist_medium_chosen + 1, "artist_medium_2"},
    {label::artist_medium_chosen + 2, "artist_medium_3"},
    {label::artist_medium_chosen + 3, "artist_medium_4"},
    {label::artist_medium_chosen + 4, "artist_medium_5"},
    {label::artist_other_info, "artist_other_info"},
};

// The address as the stop report prints it.
std::string address(ProgramPoint p) {
  const std::string r = stop_report("", p);
  return r.substr(r.size() - 9);
}

// Put from the cursor to the end of its row, and made the colour, as each step
// begins, so that what the step's statement does shows: a print overwrites
// the cells it writes, a clear screen blanks them, a colour statement replaces
// the colour. No statement uses it.
constexpr Cell kMark{'#', make_attr(1, 0)};

// What the machine and the directory look like at the start of a step.
struct Snapshot {
  std::size_t commands = 0, keys = 0;
  bool open = false;
  std::map<std::string, std::uintmax_t> files;
  TextScreen screen;
};

Snapshot snapshot(const FakeMachine& m) {
  Snapshot s;
  s.commands = m.commands.size();
  s.keys = m.keys_read.size();
  s.open = app_file().is_open();
  for (const auto& e : std::filesystem::directory_iterator("."))
    s.files[e.path().filename().string()] = std::filesystem::file_size(e.path());
  s.screen = const_cast<FakeMachine&>(m).screen();
  return s;
}

std::string key_name(const KeyString& k) {
  if (k == key::enter) return "enter";
  if (k == key::up) return "up";
  if (k == key::down) return "down";
  return k;
}

// The statement a step ran, told by what it changed.
std::string statement(const Snapshot& before, FakeMachine& m) {
  if (m.commands.size() > before.commands) return "run " + m.commands[before.commands];
  const bool open = app_file().is_open();
  if (open != before.open) return (open ? "open " : "close ") + app_file().name();
  const Snapshot now = snapshot(m);
  std::vector<std::string> gone, added;
  for (const auto& [name, size] : before.files)
    if (!now.files.contains(name)) gone.push_back(name);
  for (const auto& [name, size] : now.files)
    if (!before.files.contains(name)) added.push_back(name);
  if (gone.size() == 1 && added.size() == 1) return "rename " + gone[0] + " " + added[0];
  if (gone.size() == 1 && added.empty()) return "delete " + gone[0];
  if (open && now.files.at(app_file().name()) > before.files.at(app_file().name())) return "write " + app_file().name();
  if (m.keys_read.size() == before.keys + 1) return "key " + key_name(m.keys_read.back());
  if (m.keys_read.size() > before.keys) {
    std::string typed;
    for (std::size_t i = before.keys; i + 1 < m.keys_read.size(); ++i) typed += m.keys_read[i];
    return "answer \"" + typed + "\"";
  }
  const TextScreen& s = m.screen();
  const TextScreen& was = before.screen;
  bool blank = true, changed = false;
  int last_changed = 0;  // in the cursor's row
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      blank = blank && s.at(r, c).ch == ' ';
      if (s.at(r, c) == was.at(r, c)) continue;
      changed = true;
      if (r == was.row()) last_changed = c;
    }
  }
  if (blank && changed) return "cls";
  if (changed) {
    const int from = was.col();
    return "print \"" + std::string(s.row_text(was.row())).substr(from - 1, std::max(0, last_changed - from + 1)) + "\"";
  }
  // An empty line moves the cursor as a line end does; the program never puts
  // it in column 1 itself.
  if (s.row() == was.row() + 1 && s.col() == 1) return "print \"\"";
  if (s.row() != was.row() || s.col() != was.col())
    return "locate " + std::to_string(s.row()) + "," + std::to_string(s.col());
  if (s.attr() != was.attr()) return "color " + std::to_string(s.fg()) + "," + std::to_string(s.bg());
  return "-";
}

// Runs the program on `m` and lists each program point the first time it is
// entered, with the statement of that step.
std::string walk(FakeMachine& m) {
  std::ostringstream out;
  std::set<std::pair<int, int>> seen;
  bool listing = false;
  std::string line;
  Snapshot before;
  auto finish_step = [&](const std::string& what) {
    if (listing) out << line << ' ' << what << '\n';
  };
  trace_points([&](ProgramPoint p) {
    finish_step(statement(before, m));
    listing = seen.insert({p.label, p.step}).second;
    line = kLabelNames.at(p.label) + " " + address(p);
    TextScreen& s = m.screen();
    for (int c = s.col(); c <= kCols; ++c) s.put(s.row(), c, kMark);
    s.set_color(attr_fg(kMark.attr), attr_bg(kMark.attr));
    before = snapshot(m);
  });
  try {
    start_up(m);
  } catch (const ProgramEnd& e) {
    const std::string what = statement(before, m);
    finish_step(e.kind() == ProgramEnd::Kind::end && what == "-" ? "end" : what + " (" + e.message() + ")");
  }
  trace_points({});
  return out.str();
}

// The form's answers: personal details, the second page (artist: the key),
// Other Info. The initials name the file, so each form has its own.
void fill_form(FakeMachine& m, int second_page_answers, const std::string& initials) {
  for (int i = 0; i < 14; ++i) m.type_line(i == 9 ? initials : "p" + std::to_string(i));
  for (int i = 0; i < second_page_answers; ++i) m.type_line("s" + std::to_string(i));
}
void fill_other_info(FakeMachine& m, int rows) {
  for (int i = 0; i < rows; ++i) m.type_line("o" + std::to_string(i));
}

TEST(ProgramPoints, EveryAddressARunCanStopAtIsListed) {
  testing::TempCurrentDir dir("krv-points");
  for (const char* name : {"FORMD1.EXE", "FORMD2.EXE", "PREP.EXE", "KRV1.EXE", "FORMC1.EXE", "FORMC2.EXE",
                           "FORMA1.EXE", "FORMA2.EXE", "FORMM1.EXE", "FORMM2.EXE", "MENUSCR.EXE", "KRVEND.EXE"})
    testing::make_file(name, "");
  const KeyString up(key::up), down(key::down), enter(key::enter);

  FakeMachine m;
  m.type({"x", enter});                                          // the intro: a dropped key, Enter
  m.type({down, down, down, down, down, up, up, up, up, up});  // round the menu both ways
  m.type({enter});                                               // the artist, the key chosen after one refused
  fill_form(m, 0, "A1");
  m.type({"x", "1"});
  fill_other_info(m, 7);
  m.type({down, enter});  // the coder
  fill_form(m, 6, "C1");
  fill_other_info(m, 7);
  m.type({down, down, enter});  // the musician
  fill_form(m, 1, "M1");
  fill_other_info(m, 7);
  m.type({down, down, down, enter});  // the distro
  fill_form(m, 7, "D1");
  fill_other_info(m, 6);
  for (const char* k : {"2", "3", "4", "5"}) {  // the artist's other keys
    m.type({enter});
    fill_form(m, 0, std::string("A") + k);
    m.type({k});
    fill_other_info(m, 7);
  }
  m.type({up, enter, "x", enter});  // quit, a dropped key, Enter

  const std::string listing = walk(m);
  const std::filesystem::path expected =
      std::filesystem::path(__FILE__).parent_path() / "expected" / "program_points.txt";
  if (std::getenv("KRV_UPDATE_EXPECTED")) std::ofstream(expected, std::ios::binary) << listing;
  EXPECT_EQ(listing, testing::content_of(expected.string()))
      << "the program points changed; if that is meant, run with KRV_UPDATE_EXPECTED=1 and review the diff";
}

}  // namespace
}  // namespace krv
