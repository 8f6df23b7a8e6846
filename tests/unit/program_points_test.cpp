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
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "flow/menu.h"
#include "run/points.h"
#include "run/run.h"
#include "run/stop.h"
#include "scripts.h"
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

Snapshot snapshot(FakeMachine& m) {
  Snapshot s;
  s.commands = m.commands.size();
  s.keys = m.keys_read.size();
  s.open = m.app_file().is_open();
  for (const auto& e : std::filesystem::directory_iterator("."))
    s.files[e.path().filename().string()] = std::filesystem::file_size(e.path());
  s.screen = m.screen();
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
  const AppFile& file = m.app_file();
  const bool open = file.is_open();
  if (open != before.open) return (open ? "open " : "close ") + file.name();
  const Snapshot now = snapshot(m);
  std::vector<std::string> gone, added;
  for (const auto& [name, size] : before.files)
    if (!now.files.contains(name)) gone.push_back(name);
  for (const auto& [name, size] : now.files)
    if (!before.files.contains(name)) added.push_back(name);
  if (gone.size() == 1 && added.size() == 1) return "rename " + gone[0] + " " + added[0];
  if (gone.size() == 1 && added.empty()) return "delete " + gone[0];
  if (open && now.files.at(file.name()) > before.files.at(file.name())) return "write " + file.name();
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
    return "print \"" + std::string(s.row_text(was.row())).substr(from - 1, std::max(0, last_changed - from + 1)) +
           "\"";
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
  std::optional<ProgramEnd> end;
  {
    testing::PointTrace trace([&](ProgramPoint p) {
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
      end = e;
    }
  }
  const std::string what = statement(before, m);
  finish_step(end && end->kind() == ProgramEnd::Kind::end && what == "-"
                  ? "end"
                  : what + " (" + (end ? end->message() : "") + ")");
  m.app_file().close_at_end();
  return out.str();
}

TEST(ProgramPoints, EveryAddressARunCanStopAtIsListed) {
  testing::TempCurrentDir dir("krv-points");
  testing::make_display_programs();
  FakeMachine m;
  testing::type_whole_run(m);

  const std::string listing = walk(m);
  const std::filesystem::path expected =
      std::filesystem::path(__FILE__).parent_path() / "expected" / "program_points.txt";
  if (std::getenv("KRV_UPDATE_EXPECTED")) std::ofstream(expected, std::ios::binary) << listing;
  EXPECT_EQ(listing, testing::content_of(expected.string()))
      << "the program points changed; if that is meant, run with KRV_UPDATE_EXPECTED=1 and review the diff";
}

// A stop names the step of the statement it came in; a break, the step after
// the statement it came during (it is seen before the next one).
TEST(ProgramPoints, AStopOrABreakReportsTheAddressOfItsStep) {
  struct Case {
    std::string_view command;
    bool brk;
    std::string_view report;
  };
  const Case cases[] = {
      {"KRV1.EXE", false, "File not found No line number in module KRV1     at address 0000:0005"},
      {"KRV1.EXE", true, "*Break* No line number in module KRV1     at address 0000:0006"},
      {"MENUSCR.EXE", false, "File not found in line 1 of module KRV1     at address 0001:0002"},
      {"MENUSCR.EXE", true, "*Break* in line 1 of module KRV1     at address 0001:0003"},
      {"FORMA2.EXE", false, "File not found in line 30 of module KRV1     at address 001E:002B"},
      {"FORMA2.EXE", true, "*Break* in line 120 of module KRV1     at address 0078:0001"},
      {"FORMC2.EXE", true, "*Break* in line 50 of module KRV1     at address 0032:002C"},
      {"FORMM1.EXE", false, "File not found in line 70 of module KRV1     at address 0046:0001"},
      {"FORMD2.EXE", true, "*Break* in line 90 of module KRV1     at address 005A:002C"},
      {"KRVEND.EXE", false, "File not found in line 110 of module KRV1     at address 006E:0003"},
      {"REN KRV.EXE KRVAPP.DAT", true, "*Break* in line 110 of module KRV1     at address 006E:0014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.brk ? " break" : " stop"));
    testing::TempCurrentDir dir("krv-stops");
    testing::make_display_programs();
    FakeMachine m;
    testing::type_whole_run(m);
    m.on_command = [&](std::string_view command) {
      if (command != c.command) return;
      if (!c.brk) stop_program("File not found");
      the_run().request_end(EndReason::brk);
    };
    const std::optional<ProgramEnd> end = testing::run_program(m);
    ASSERT_TRUE(end);
    EXPECT_EQ(stop_report(end->message(), end->where()), c.report);
  }
}

}  // namespace
}  // namespace krv
