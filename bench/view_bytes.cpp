// How many bytes the view sends: for a one-cell change and for a full repaint
// of a busy, picture-like screen, per encoding and colour mode.
#include <cstdio>
#include <random>

#include "terminal/terminal_view.h"

namespace {

krv::TextScreen busy_screen(std::mt19937& rng) {
  krv::TextScreen s;
  std::uniform_int_distribution<int> code(0, 255), fg(0, 15), bg(0, 7), run(1, 6);
  // Colours come in short runs, as in ANSI art, rather than changing every cell.
  std::uint8_t attr = krv::make_attr(7, 0);
  int left = 0;
  for (int r = 1; r <= krv::kRows; ++r) {
    for (int c = 1; c <= krv::kCols; ++c) {
      if (left-- <= 0) {
        attr = krv::make_attr(fg(rng), bg(rng));
        left = run(rng);
      }
      s.put(r, c, krv::Cell{static_cast<std::uint8_t>(code(rng)), attr});
    }
  }
  return s;
}

}  // namespace

int main() {
  struct Mode {
    const char* name;
    krv::ViewOptions options;
  };
  krv::ViewOptions utf8, cp437, truecolor;
  cp437.encoding = krv::Encoding::cp437;
  cp437.bbs = true;
  truecolor.truecolor = true;
  // The same on terminals that erase in colour: xterm's family, and a BBS
  // caller's ANSI.SYS-like terminal.
  krv::ViewOptions xterm = utf8, syncterm = cp437, xterm_truecolor = truecolor;
  xterm.erase = xterm_truecolor.erase = krv::Erase::full;
  syncterm.erase = krv::Erase::ansi_sys;
  const Mode modes[] = {{"utf8", utf8},   {"cp437 (bbs)", cp437}, {"utf8 truecolor", truecolor},
                        {"xterm", xterm}, {"syncterm", syncterm}, {"xterm truecolor", xterm_truecolor}};

  std::printf("bytes sent: one changed cell; first paint of a blank screen; repaint of a busy picture\n");
  std::printf("%-16s %10s %12s %12s\n", "mode", "one cell", "blank paint", "busy paint");
  for (const Mode& m : modes) {
    std::mt19937 rng(437);
    krv::TextScreen screen;
    krv::TerminalView view(m.options);
    const std::size_t blank = view.render(screen).size();

    screen.put(12, 40, krv::Cell{'X', krv::make_attr(14, 1)});
    const std::size_t one = view.render(screen).size();

    const krv::TextScreen busy = busy_screen(rng);
    view.invalidate(krv::kRows, krv::kCols);
    const std::size_t full = view.render(busy).size();
    std::printf("%-16s %10zu %12zu %12zu\n", m.name, one, blank, full);
  }
  return 0;
}
