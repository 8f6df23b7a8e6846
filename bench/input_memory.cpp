// What krvapp holds at most (its peak resident memory, VmHWM) under input it
// has no use for, on the real program in a copy of the application directory:
//  1. 50 MB pasted at the menu, which reads keys and takes none of these;
//  2. 50 MB pasted while a display program runs and reads nothing;
//  3. a display program that asks for the cursor position (ESC [ 6 n) 12.6
//     million times (50 MB) and never reads the answers.
// Beside them the peak after start-up, at the menu. The keyboard buffer holds
// 32 Ki keys, a command's input as many key bytes and 4 KiB of answers.
// Prints figures only; a step the program does not get to is said and skipped.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "harness.h"

namespace {

using namespace std::chrono_literals;
using krv::e2e::AppDir;
using krv::e2e::PtySession;

constexpr std::size_t kPaste = 50u << 20;
constexpr const char* kMenu = "quit to dos";

long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// From the intro to the menu.
bool at_menu(PtySession& s) {
  if (!s.wait_for_text("-[SLAM ENTER TO CONTiNUE]-", 10s)) return false;
  s.send("\r");
  return s.wait_for_text(kMenu, 10s);
}

void report(const char* what, PtySession& s) { std::printf("%-62s %7ld KiB\n", what, peak_kib(s.pid())); }

void paste_at_menu() {
  AppDir app;
  PtySession s(krv::e2e::krvapp_options(app.path()));
  if (!at_menu(s)) return (void)std::printf("paste at the menu: no menu; nothing measured\n");
  report("peak at the menu, after start-up", s);
  s.send(std::string(kPaste, 'x'));
  s.send("\x1b[B");
  s.wait_for([](const krv::e2e::Screen&) { return false; }, 1s);
  report("peak after 50 MB pasted at the menu", s);
}

void paste_while_a_command_runs() {
  AppDir app;
  app.install("FORMA1.EXE", "#!/bin/sh\nprintf painting\nwhile [ ! -e GO ]; do sleep 0.05; done\n");
  PtySession s(krv::e2e::krvapp_options(app.path()));
  if (!at_menu(s)) return (void)std::printf("paste while a command runs: no menu; nothing measured\n");
  s.send("\r");
  if (!s.wait_for_text("painting", 10s)) return (void)std::printf("paste while a command runs: no display program\n");
  s.send(std::string(kPaste, 'x'));
  app.write("GO", "");
  s.wait_for([](const krv::e2e::Screen& sc) { return sc.cursor().row == 10 && sc.cursor().col == 9; }, 30s);
  s.wait_for([](const krv::e2e::Screen&) { return false; }, 1s);
  report("peak after 50 MB pasted while a display program runs", s);
}

void answers_never_read() {
  AppDir app;
  app.install("FORMA1.EXE",
              "#!/bin/sh\nprintf painting\n"
              "awk 'BEGIN { s = \"\\033[6n\"; for (i = 0; i < 22; i++) s = s s; "
              "for (n = 0; n < 3; n++) printf \"%s\", s }'\n"
              "printf asked\nwhile [ ! -e GO ]; do sleep 0.05; done\n");
  PtySession s(krv::e2e::krvapp_options(app.path()));
  if (!at_menu(s)) return (void)std::printf("ESC [ 6 n flood: no menu; nothing measured\n");
  s.send("\r");
  if (!s.wait_for_text("asked", 120s)) return (void)std::printf("ESC [ 6 n flood: the program never finished asking\n");
  report("peak after a display program asked ESC [ 6 n 12.6 M times", s);
  app.write("GO", "");
}

}  // namespace

int main() {
  paste_at_menu();
  paste_while_a_command_runs();
  answers_never_read();
  return 0;
}
