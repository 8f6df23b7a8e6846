// What each picture change of a run costs, beside what it could cost at best:
//  * its median time, from the key (or the start) until the terminal shows
//    the new screen, beside the floor measured in the same run: `cat` of the
//    same picture to a pty through the same spawning code;
//  * its bytes, beside the picture's own size in the terminal's encoding and
//    beside the direct diff (the new screen rendered against the old one by a
//    fresh TerminalView; for the first paint, against an unknown terminal);
//  * the whole run's bytes and CPU (the program and everything it starts).
// In UTF-8 (xterm) and CP437 (BBS terminal) mode. Prints figures only.
//
//   bench_transitions [--runs N] [--krvapp PATH] [--appdir DIR]
//
// --krvapp and --appdir measure another build (say, an older one) with this
// benchmark: its krvapp, with its krvcmd beside it, and its application
// directory.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "screen/cp437.h"
#include "terminal/terminal_view.h"

namespace {

namespace fs = std::filesystem;
namespace e2e = krv::e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Mode {
  const char* name;
  const char* term;
  bool cp437;
};
constexpr Mode kModes[] = {{"UTF-8 (xterm-256color)", "xterm-256color", false}, {"CP437 (syncterm)", "syncterm", true}};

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

struct Paths {
  std::string krvapp = e2e::kKrvappPath;
  std::string appdir = e2e::kAppDirSource;
  std::string screens = KRV_SCREENS_DIR;
};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double children_cpu_ms() {
  struct rusage u {};
  ::getrusage(RUSAGE_CHILDREN, &u);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool same(const e2e::Screen& a, const e2e::Screen& b) {
  // Where a hidden cursor stands depends on how the output was split up.
  const e2e::CursorState ca = a.cursor(), cb = b.cursor();
  if (ca.visible != cb.visible || (ca.visible && !(ca == cb))) return false;
  for (int r = 1; r <= krv::kRows; ++r)
    for (int c = 1; c <= krv::kCols; ++c)
      if (!(a.cell(r, c) == b.cell(r, c))) return false;
  return true;
}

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

e2e::SessionOptions session_options(const Mode& m, const std::string& program, const std::string& dir) {
  e2e::SessionOptions o;
  o.program = program;
  o.dir = dir;
  o.env["TERM"] = m.term;
  return o;
}

struct RunFigures {
  std::vector<double> ms;
  std::vector<std::size_t> bytes;
  std::vector<e2e::Screen> screens;  // what each change ends on
  std::size_t total_bytes = 0;
  double cpu_ms = 0;
  bool complete = false;
};

// One run of the program through every change. Without `reference` it waits
// for the output to stop after each change and keeps the screen it ends on;
// with it, a change is done when the terminal shows that screen.
RunFigures run_program(const Paths& p, const Mode& m, const std::vector<Change>& cs, const RunFigures* reference) {
  RunFigures f;
  e2e::AppDir dir(true);
  for (const auto& entry : fs::directory_iterator(p.appdir))
    fs::copy_file(entry.path(), dir.file(entry.path().filename().string()));
  const double cpu0 = children_cpu_ms();
  auto t0 = Clock::now();
  e2e::PtySession s(session_options(m, p.krvapp, dir.path()));
  std::size_t mark = 0;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const Change& c = cs[i];
    for (const std::string& k : c.before) {
      const std::size_t seen = s.output().size();
      s.send(k);
      s.wait_for_output(seen, 2s);
      settle(s, 20ms);
    }
    if (c.key) {
      mark = s.output().size();
      t0 = Clock::now();
      s.send(c.key);
    }
    const bool last = i + 1 == cs.size();
    if (last) {
      if (!s.wait_exit(10s)) {
        std::printf("  %s: the program did not end\n%s", c.name, s.screen().dump().c_str());
        return f;
      }
    } else if (reference) {
      const e2e::Screen& want = reference->screens[i];
      if (!s.wait_for([&](const e2e::Screen& now) { return same(now, want); }, 10s)) {
        std::printf("  %s: the screen never became the reference one\n%s", c.name, s.screen().dump().c_str());
        return f;
      }
    } else {
      s.wait_for_output(mark, 10s);
      settle(s, 300ms);
    }
    f.ms.push_back(ms_since(t0));
    if (std::getenv("KRV_BENCH_TRACE")) std::printf("%s %.1f ms\n%s", c.name, f.ms.back(), s.screen().dump().c_str());
    // Bytes that come after the screen is complete still belong to the change.
    if (!last) settle(s, 100ms);
    f.bytes.push_back(s.output().size() - mark);
    f.screens.push_back(s.screen());
  }
  f.total_bytes = s.output().size();
  f.cpu_ms = children_cpu_ms() - cpu0;
  f.complete = true;
  return f;
}

// The floor: `cat` of the picture to a pty, from the start to its end.
double cat_ms(const Mode& m, const std::string& file) {
  const auto t0 = Clock::now();
  e2e::SessionOptions o = session_options(m, "/bin/cat", "");
  o.args = {file};
  e2e::PtySession s(o);
  s.wait_exit(10s);
  return ms_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Paths paths;
  int runs = 7;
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

  e2e::AppDir pictures(true);
  std::vector<std::string> floor_files;
  std::vector<std::string> picture_texts;
  for (const Change& c : cs) {
    const std::string bytes = *c.picture ? picture_bytes(paths, c.picture) : "";
    const std::string name = std::string(*c.picture ? c.picture : "EMPTY") + ".ans";
    pictures.write(name, bytes);
    floor_files.push_back(pictures.file(name));
    picture_texts.push_back(bytes);
  }

  std::printf("picture changes of %s, median of %d runs\n", paths.krvapp.c_str(), runs);
  for (const Mode& m : kModes) {
    const RunFigures reference = run_program(paths, m, cs, nullptr);
    if (!reference.complete) {
      std::printf("%s: the run did not get through its changes; nothing measured\n", m.name);
      continue;
    }
    std::vector<std::vector<double>> ms(cs.size()), floor(cs.size()), bytes(cs.size());
    std::vector<double> totals, cpus;
    for (int r = 0; r < runs; ++r) {
      const RunFigures f = run_program(paths, m, cs, &reference);
      if (!f.complete) break;
      for (std::size_t i = 0; i < cs.size(); ++i) {
        ms[i].push_back(f.ms[i]);
        bytes[i].push_back(static_cast<double>(f.bytes[i]));
        floor[i].push_back(cat_ms(m, floor_files[i]));
      }
      totals.push_back(static_cast<double>(f.total_bytes));
      cpus.push_back(f.cpu_ms);
    }
    std::printf("\n%s\n%-20s %9s %9s %6s  %7s %8s %7s\n", m.name, "change", "ms", "floor ms", "x", "bytes", "picture",
                "diff");
    for (std::size_t i = 0; i < cs.size(); ++i) {
      const double t = median(ms[i]), fl = median(floor[i]);
      const std::size_t pic = picture_size(picture_texts[i], m.cp437);
      const bool last = i + 1 == cs.size();
      const std::optional<e2e::Screen> from =
          i == 0 ? std::nullopt : std::optional<e2e::Screen>(reference.screens[i - 1]);
      std::string diff = last ? "-" : std::to_string(direct_diff(from, reference.screens[i], m));
      std::printf("%-20s %9.2f %9.2f %6.2f  %7.0f %8s %7s\n", cs[i].name, t, fl, fl > 0 ? t / fl : 0, median(bytes[i]),
                  *cs[i].picture ? std::to_string(pic).c_str() : "-", diff.c_str());
    }
    std::printf("whole run: %.0f bytes, CPU %.1f ms (the program and all it starts)\n", median(totals), median(cpus));
  }
  std::printf(
      "\ngoal: every change within 1.5x its floor; bytes no more than the direct diff, "
      "the first paint no more than its picture\n");
  return 0;
}
