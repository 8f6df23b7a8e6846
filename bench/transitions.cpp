// What each picture change of a run costs, beside what it could cost at best:
//  * its time, from the key (or the start) to the last byte the terminal gets
//    for it, beside its floor: the display program of that change alone,
//    started by posix_spawn on a fresh raw pty and read to its last byte. For
//    start -> intro the floor is the start-up's necessary work (one static
//    exec on the terminal, the rename, the two start-up programs with their
//    output on /dev/null, the intro's program on a fresh pty); for the exit,
//    the twelve deletions and the rename. Program and floor are run in turn,
//    and each pair gives one ratio: minimum, median and maximum are printed;
//  * its bytes, beside the picture's own size in the terminal's encoding and
//    beside the direct diff (the new screen rendered against the old one by a
//    fresh TerminalView; for the first paint, against an unknown terminal);
//  * start-up to the first full screen beside dialog's (a message box) to its
//    first screen, in pairs;
//  * the whole run's CPU (the program and everything it starts) beside the
//    sum of its floors' CPU and of its keys' (each key echoed by cat on a pty).
// In UTF-8 (xterm) and CP437 (BBS terminal) mode. Both the program and its
// floors are started and read the same way (raw_pty.h); the screens are
// checked once per mode, through libvterm, on a run of its own. Prints
// figures only.
//
// Each picture change made by a key is measured beside a bare relay too (raw_pty.h): what it
// costs any program to show a display program's picture on a key, through a
// pty of the program's own, with nothing else done. The relay is this
// benchmark started again as "bench_transitions --relay PROGRAM DIR".
//
//   bench_transitions [--runs N] [--krvapp PATH] [--appdir DIR]
//
// --krvapp and --appdir measure another build (say, an older one) with this
// benchmark: its krvapp, with its krvcmd beside it, and its application
// directory.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "raw_pty.h"
#include "screen/cp437.h"
#include "terminal/terminal_view.h"

namespace {

namespace fs = std::filesystem;
namespace e2e = krv::e2e;
using namespace std::chrono_literals;
using krv::bench::Clock;
using krv::bench::ms_between;
using krv::bench::RawPty;
using krv::bench::Spawn;

struct Mode {
  const char* name;
  const char* term;
  bool cp437;
  // dialog's terminal: it needs one terminfo knows, which syncterm is not
  // here (dialog would only say so); ansi is the BBS caller's kind.
  const char* dialog_term;
};
constexpr Mode kModes[] = {{"UTF-8 (xterm-256color)", "xterm-256color", false, "xterm-256color"},
                           {"CP437 (syncterm)", "syncterm", true, "ansi"}};

// One change of the picture: the keys typed before it and not timed, the key
// that makes it (none for the start), the picture it shows ("" for none).
struct Change {
  const char* name;
  std::vector<std::string> before;
  const char* key;
  const char* picture;
};

std::vector<Change> changes() {
  // The artist's form: 14 answers on page 1; on page 2 the kind of art (a
  // key) and seven lines of Other Info.
  std::vector<std::string> page1(13, "x\r");
  page1.push_back("x");
  std::vector<std::string> page2{"1"};
  page2.insert(page2.end(), 6, "x\r");
  page2.push_back("x");
  return {
      {"start -> intro", {}, nullptr, "KRV1"},
      {"intro -> menu", {}, "\r", "MENUSCR"},
      {"menu -> page 1", {}, "\r", "FORMA1"},
      {"page 1 -> page 2", page1, "\r", "FORMA2"},
      {"last line -> menu", page2, "\r", "MENUSCR"},
      {"menu -> end screen", {"\x1b[B", "\x1b[B", "\x1b[B", "\x1b[B"}, "\r", "KRVEND"},
      {"exit", {}, "\r", ""},
  };
}

std::size_t keys_typed(const std::vector<Change>& cs) {
  std::size_t n = 0;
  for (const Change& c : cs) n += c.before.size() + (c.key ? 1 : 0);
  return n;
}

struct Paths {
  std::string krvapp = e2e::kKrvappPath;
  std::string appdir = e2e::kAppDirSource;
  std::string screens = KRV_SCREENS_DIR;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Figures of pairs: the program's and its floor's, one ratio per pair.
struct Pairs {
  std::vector<double> mine, floor;
  void add(double m, double f) {
    mine.push_back(m);
    floor.push_back(f);
  }
  std::vector<double> ratios() const {
    std::vector<double> r;
    for (std::size_t i = 0; i < mine.size(); ++i) r.push_back(floor[i] > 0 ? mine[i] / floor[i] : 0);
    std::sort(r.begin(), r.end());
    return r;
  }
  // "min / median / max" of the ratios.
  std::string ratio_text() const {
    const std::vector<double> r = ratios();
    if (r.empty()) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f / %.2f / %.2f", r.front(), median(r), r.back());
    return buf;
  }
};

// Takes in output until the program has been quiet for `quiet`.
void settle(e2e::PtySession& s, std::chrono::milliseconds quiet) {
  while (s.wait_for_output(s.output().size(), quiet)) {
  }
}

// The picture as the display program sends it: up to the end-of-file mark.
std::string picture_bytes(const Paths& p, const std::string& name) {
  std::ifstream in(p.screens + "/" + name + ".ans", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (const auto eof = bytes.find('\x1a'); eof != std::string::npos) bytes.resize(eof);
  return bytes;
}

// The picture's size on a terminal of that encoding: in UTF-8 each CP437 glyph
// above 127 takes its UTF-8 bytes.
std::size_t picture_size(const std::string& bytes, bool cp437) {
  if (cp437) return bytes.size();
  std::size_t n = 0;
  for (const char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    std::string u;
    krv::append_utf8(u, krv::cp437_to_unicode(b));
    n += b < 0x80 ? 1 : u.size();
  }
  return n;
}

krv::TextScreen text_screen_of(const e2e::Screen& s) {
  krv::TextScreen t;
  for (int r = 1; r <= krv::kRows; ++r)
    for (int c = 1; c <= krv::kCols; ++c) {
      const e2e::ScreenCell cell = s.cell(r, c);
      t.put(r, c, krv::Cell{cell.ch, krv::make_attr(cell.fg + (cell.blink ? 16 : 0), cell.bg)});
    }
  const e2e::CursorState cur = s.cursor();
  t.set_cursor(cur.row, cur.col);
  t.set_cursor_shape(!cur.visible     ? krv::CursorShape::hidden
                     : cur.shape == 2 ? krv::CursorShape::underline
                                      : krv::CursorShape::block);
  return t;
}

std::size_t direct_diff(const std::optional<e2e::Screen>& from, const e2e::Screen& to, const Mode& m) {
  krv::ViewOptions o = krv::view_options_from_env([&](const char* name) -> const char* {
    if (std::strcmp(name, "TERM") == 0) return m.term;
    if (std::strcmp(name, "LANG") == 0) return "C.UTF-8";
    return nullptr;
  });
  krv::TerminalView view(o);
  if (from) view.render(text_screen_of(*from));
  return view.render(text_screen_of(to)).size();
}

// A copy of the application directory, made before anything is timed.
void lay_out(const Paths& p, const e2e::AppDir& dir) {
  for (const auto& entry : fs::directory_iterator(p.appdir))
    fs::copy_file(entry.path(), dir.file(entry.path().filename().string()), fs::copy_options::overwrite_existing);
}

std::vector<std::string> session_env(const char* term, const std::string& home) {
  return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home, std::string("TERM=") + term, "LANG=C.UTF-8"};
}

// What the screens of a run are: the program through every change, on the
// e2e harness, each change waited out. nullopt when it did not get through.
std::optional<std::vector<e2e::Screen>> reference_screens(const Paths& p, const Mode& m,
                                                          const std::vector<Change>& cs) {
  e2e::AppDir dir(e2e::AppDir::empty);
  lay_out(p, dir);
  e2e::SessionOptions o;
  o.program = p.krvapp;
  o.dir = dir.path();
  o.env["TERM"] = m.term;
  e2e::PtySession s(o);
  std::vector<e2e::Screen> screens;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    for (const std::string& k : cs[i].before) {
      const std::size_t seen = s.output().size();
      s.send(k);
      s.wait_for_output(seen, 2s);
      settle(s, 20ms);
    }
    const std::size_t mark = s.output().size();
    if (cs[i].key) s.send(cs[i].key);
    if (i + 1 == cs.size()) {
      if (!s.wait_exit(10s)) return std::nullopt;
    } else {
      s.wait_for_output(mark, 10s);
      settle(s, 300ms);
    }
    screens.push_back(s.screen());
    if (std::getenv("KRV_BENCH_TRACE")) std::printf("%s\n%s", cs[i].name, screens.back().dump().c_str());
  }
  return screens;
}

struct RunFigures {
  std::vector<double> ms;
  std::vector<std::size_t> bytes;
  double cpu_ms = 0;
  bool complete = false;
};

// One timed run through every change: each one's time from its key (or the
// start) to its last byte.
RunFigures timed_run(const Paths& p, const Mode& m, const std::vector<Change>& cs) {
  RunFigures f;
  e2e::AppDir dir(e2e::AppDir::empty);
  lay_out(p, dir);
  RawPty pty(RawPty::Modes::as_opened);
  const double cpu0 = krv::bench::children_cpu_ms();
  Clock::time_point t0 = Clock::now();
  if (!pty.start({p.krvapp, {}, session_env(m.term, dir.path()), dir.path()})) return f;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const Change& c = cs[i];
    for (const std::string& k : c.before) {
      pty.send(k);
      pty.read_until_quiet(20ms);
    }
    const std::size_t mark = pty.bytes();
    if (c.key) {
      t0 = Clock::now();
      pty.send(c.key);
    }
    if (i + 1 == cs.size()) {
      if (pty.wait_exit(10s) != 0) return f;
      f.ms.push_back(ms_between(t0, Clock::now()));
    } else {
      f.ms.push_back(ms_between(t0, pty.read_until_quiet(200ms)));
    }
    f.bytes.push_back(pty.bytes() - mark);
    if (f.bytes.back() == 0 && i + 1 < cs.size()) return f;
  }
  f.cpu_ms = krv::bench::children_cpu_ms() - cpu0;
  f.complete = true;
  return f;
}

struct Floor {
  double ms = 0;
  double cpu_ms = 0;
};

// A display program alone: from its fresh pty's opening to its last byte.
Floor program_floor(const std::string& program, const std::string& dir) {
  const double cpu0 = krv::bench::children_cpu_ms();
  const Clock::time_point t0 = Clock::now();
  RawPty pty(RawPty::Modes::raw);
  pty.start({program, {}, {"TERM=ansi"}, dir});
  const Clock::time_point last = pty.read_to_end(10s);
  return {ms_between(t0, last), krv::bench::children_cpu_ms() - cpu0};
}

// The start-up's necessary work, in a copy of the application directory.
Floor start_floor(const Paths& p, const Mode& m) {
  e2e::AppDir dir(e2e::AppDir::empty);
  lay_out(p, dir);
  const std::string d = dir.path();
  const double cpu0 = krv::bench::children_cpu_ms();
  const Clock::time_point t0 = Clock::now();
  {
    // The program's own exec: a static program on the terminal.
    RawPty terminal(RawPty::Modes::as_opened);
    terminal.start({d + "/PREP.EXE", {}, session_env(m.term, d), d});
    terminal.read_to_end(10s);
  }
  fs::rename(d + "/KRVAPP.DAT", d + "/KRV.EXE");
  krv::bench::run_detached({d + "/KRV.EXE", {}, {"TERM=ansi"}, d});
  krv::bench::run_detached({d + "/PREP.EXE", {}, {"TERM=ansi"}, d});
  RawPty pty(RawPty::Modes::raw);
  pty.start({d + "/KRV1.EXE", {}, {"TERM=ansi"}, d});
  const Clock::time_point last = pty.read_to_end(10s);
  return {ms_between(t0, last), krv::bench::children_cpu_ms() - cpu0};
}

// The exit's necessary work: the quit sequence's deletions and its rename.
Floor exit_floor(const Paths& p) {
  e2e::AppDir dir(e2e::AppDir::empty);
  lay_out(p, dir);
  const std::string d = dir.path();
  fs::rename(d + "/KRVAPP.DAT", d + "/KRV.EXE");
  const Clock::time_point t0 = Clock::now();
  for (const char* name : {"FORMD1.EXE", "FORMD2.EXE", "PREP.EXE", "KRV1.EXE", "FORMC1.EXE", "FORMC2.EXE", "FORMA1.EXE",
                           "FORMA2.EXE", "FORMM1.EXE", "FORMM2.EXE", "MENUSCR.EXE", "KRVEND.EXE"})
    ::unlink((d + "/" + name).c_str());
  ::rename((d + "/KRV.EXE").c_str(), (d + "/KRVAPP.DAT").c_str());
  return {ms_between(t0, Clock::now()), 0};
}

// A picture change through the bare relay (raw_pty.h): from the key to the
// last byte of the display program's picture.
double relay_floor(const Paths& p, const Change& c) {
  RawPty terminal(RawPty::Modes::raw);
  if (!terminal.start({krv::bench::self_path(), {"--relay", p.appdir + "/" + c.picture + ".EXE", p.appdir}, {}, ""}))
    return 0;
  terminal.read_until_quiet(50ms);  // started, and waiting for its key
  const Clock::time_point t0 = Clock::now();
  terminal.send(c.key);
  return ms_between(t0, terminal.read_to_end(10s));
}

bool relayed(const Change& c) { return c.key && *c.picture; }

Floor change_floor(const Paths& p, const Mode& m, const Change& c) {
  if (c.key == nullptr) return start_floor(p, m);
  if (!*c.picture) return exit_floor(p);
  return program_floor(p.appdir + "/" + c.picture + ".EXE", p.appdir);
}

// The CPU the keys of a run need at least: `keys` single keys echoed by cat
// on a pty, less cat's start and end.
double keys_floor_cpu(std::size_t keys) {
  const auto cat_cpu = [](std::size_t n) {
    const double cpu0 = krv::bench::children_cpu_ms();
    RawPty pty(RawPty::Modes::raw);
    pty.start({"/bin/cat", {}, {"LANG=C"}, ""});
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t seen = pty.bytes();
      pty.send("x");
      while (pty.bytes() == seen) pty.read_until_quiet(1ms);
    }
    pty.send("\x04");
    ::kill(pty.pid(), SIGTERM);
    pty.wait_exit(2s);
    return krv::bench::children_cpu_ms() - cpu0;
  };
  return std::max(0.0, cat_cpu(keys) - cat_cpu(0));
}

// dialog's time from its start to the last byte of its first screen.
std::optional<double> dialog_first_screen(const Mode& m) {
  static const bool present = ::access("/usr/bin/dialog", X_OK) == 0;
  if (!present) return std::nullopt;
  RawPty pty(RawPty::Modes::as_opened);
  const Clock::time_point t0 = Clock::now();
  if (!pty.start({"/usr/bin/dialog",
                  {"--msgbox", "KRv application generator", "10", "40"},
                  session_env(m.dialog_term, "/tmp"),
                  ""}))
    return std::nullopt;
  const Clock::time_point last = pty.read_until_quiet(300ms);
  // A screen, not a complaint about the terminal.
  if (pty.output().find("KRv application generator") == std::string::npos) return std::nullopt;
  return ms_between(t0, last);
}

struct ModeFigures {
  std::vector<Pairs> changes;
  std::vector<Pairs> relayed;  // beside the bare relay, for the changes it can make
  std::vector<std::vector<double>> bytes;
  Pairs startup;  // krvapp's start to its intro beside dialog's first screen
  Pairs cpu;      // the whole run's CPU beside the sum of its floors
  double programs_cpu = 0, keys_cpu = 0;
};

ModeFigures measure(const Paths& p, const Mode& m, const std::vector<Change>& cs, int runs) {
  ModeFigures f;
  f.changes.resize(cs.size());
  f.relayed.resize(cs.size());
  f.bytes.resize(cs.size());
  const double keys_cpu = keys_floor_cpu(keys_typed(cs));
  std::vector<double> programs_cpu;
  for (int r = 0; r < runs; ++r) {
    const RunFigures run = timed_run(p, m, cs);
    if (!run.complete) {
      std::printf("  run %d did not get through its changes; %d pairs kept\n", r + 1, r);
      break;
    }
    double floors_cpu = 0;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      const Floor fl = change_floor(p, m, cs[i]);
      f.changes[i].add(run.ms[i], fl.ms);
      if (relayed(cs[i])) f.relayed[i].add(run.ms[i], relay_floor(p, cs[i]));
      f.bytes[i].push_back(static_cast<double>(run.bytes[i]));
      floors_cpu += fl.cpu_ms;
    }
    programs_cpu.push_back(floors_cpu);
    f.cpu.add(run.cpu_ms, floors_cpu + keys_cpu);
    if (const auto dialog = dialog_first_screen(m)) f.startup.add(run.ms[0], *dialog);
  }
  f.programs_cpu = median(programs_cpu);
  f.keys_cpu = keys_cpu;
  return f;
}

void print_mode(const Paths& p, const Mode& m, const std::vector<Change>& cs, const std::vector<e2e::Screen>& screens,
                const ModeFigures& f) {
  std::printf("\n%s, %zu pairs\n%-20s %8s %9s  %-20s %7s %8s %7s\n", m.name, f.cpu.mine.size(), "change", "ms",
              "floor ms", "x min / median / max", "bytes", "picture", "diff");
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const bool last = i + 1 == cs.size();
    const std::string picture =
        *cs[i].picture ? std::to_string(picture_size(picture_bytes(p, cs[i].picture), m.cp437)) : std::string("-");
    const std::optional<e2e::Screen> from = i == 0 ? std::nullopt : std::optional<e2e::Screen>(screens[i - 1]);
    const std::string diff = last ? "-" : std::to_string(direct_diff(from, screens[i], m));
    std::printf("%-20s %8.2f %9.3f  %-20s %7.0f %8s %7s\n", cs[i].name, median(f.changes[i].mine),
                median(f.changes[i].floor), f.changes[i].ratio_text().c_str(), median(f.bytes[i]), picture.c_str(),
                diff.c_str());
  }
  std::printf(
      "beside a bare relay: on the key, the display program on a fresh pty, its bytes copied to the terminal\n");
  for (std::size_t i = 0; i < cs.size(); ++i)
    if (relayed(cs[i]))
      std::printf("%-20s %8.2f %9.3f  %-20s\n", cs[i].name, median(f.relayed[i].mine), median(f.relayed[i].floor),
                  f.relayed[i].ratio_text().c_str());
  if (f.startup.mine.empty()) {
    std::printf(
        "start-up to the first full screen: dialog is missing (/usr/bin/dialog) or showed no screen, nothing to "
        "compare\n");
  } else {
    std::printf("start-up to the first full screen: %.2f ms, dialog's %.2f ms, x %s\n", median(f.startup.mine),
                median(f.startup.floor), f.startup.ratio_text().c_str());
  }
  std::printf("whole run CPU: %.1f ms, floors %.1f ms (programs %.1f, keys %.1f), x %s\n", median(f.cpu.mine),
              median(f.cpu.floor), f.programs_cpu, f.keys_cpu, f.cpu.ratio_text().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--relay") == 0) return krv::bench::relay(argv[2], argv[3]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Paths paths;
  int runs = 21;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (opt == "--krvapp")
      paths.krvapp = argv[i + 1];
    else if (opt == "--appdir")
      paths.appdir = argv[i + 1];
    else if (opt == "--screens")
      paths.screens = argv[i + 1];
  }
  const std::vector<Change> cs = changes();
  std::printf("picture changes of %s, %d runs, each beside its floor\n", paths.krvapp.c_str(), runs);
  for (const Mode& m : kModes) {
    const auto screens = reference_screens(paths, m, cs);
    if (!screens) {
      std::printf("%s: the run did not get through its changes; nothing measured\n", m.name);
      continue;
    }
    print_mode(paths, m, cs, *screens, measure(paths, m, cs, runs));
  }
  std::printf(
      "\ngoals: each picture change and start -> intro within 2.0x its floor (median of pairs); start-up no "
      "slower than dialog's; whole-run CPU within 2x its floors; bytes no more than the direct diff, the first "
      "paint no more than its picture\n");
  return 0;
}
