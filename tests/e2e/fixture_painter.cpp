// A small program for the harness to look at: paints known cells in known
// colours, asks the terminal where its cursor is, leaves the cursor at row 10,
// column 20 as an underline, then reports every key (as hex) and every
// window size change, until "q" ends it with exit code 7.
// With the argument "cp437" it paints raw CP437 bytes instead of UTF-8.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t resized = 0;

void on_winch(int) { resized = 1; }

void out(const std::string& s) { (void)!write(STDOUT_FILENO, s.data(), s.size()); }

// Row 11 carries the last report; the cursor goes back where the test expects it.
void report(const std::string& text) { out("\x1b[11;1H\x1b[0m\x1b[2K" + text + "\x1b[10;20H"); }

}  // namespace

int main(int argc, char** argv) {
  bool cp437 = argc > 1 && std::strcmp(argv[1], "cp437") == 0;

  termios raw{};
  tcgetattr(STDIN_FILENO, &raw);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  sigset_t winch, unblocked;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigprocmask(SIG_BLOCK, &winch, &unblocked);
  struct sigaction sa {};
  sa.sa_handler = on_winch;
  sigaction(SIGWINCH, &sa, nullptr);

  out("\x1b[2J\x1b[H");
  out("Plain");
  out("\x1b[2;5H\x1b[1;33;44mBright\x1b[0m");     // DOS 14 on 1
  out("\x1b[3;1H\x1b[91;46mNine\x1b[0m");         // DOS 12 on 3
  out("\x1b[4;1H\x1b[38;2;170;85;0mRgb\x1b[0m");  // DOS 6
  out("\x1b[5;1H\x1b[5;31mBlink\x1b[0m");         // DOS 4, blinking
  if (cp437) {
    out("\x1b[6;1H\xb0\xb1\xb2\xdb\x80\x9a\x9b\xe1");  // shades, block, C cedilla, U umlaut, cent, sharp s
  } else {
    out("\x1b[6;1H\u2591\u2592\u2593\u2588\u00c7\u00dc\u00a2\u00df");
  }
  out("\x1b[25;75Hend\x1b[10;20H\x1b[4 q\x1b[6n");

  std::string answer;
  for (;;) {
    char buf[64];
    if (resized) {
      resized = 0;
      winsize ws{};
      ioctl(STDIN_FILENO, TIOCGWINSZ, &ws);
      report("size " + std::to_string(ws.ws_row) + "x" + std::to_string(ws.ws_col));
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &unblocked) < 0) continue;  // EINTR: a resize
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return 1;
    std::string got(buf, static_cast<std::size_t>(n));
    if (answer.empty() || answer.back() != 'R') {
      // The first input is the terminal's answer to the position query.
      answer += got;
      if (answer.back() == 'R') report("dsr " + answer.substr(2));
      continue;
    }
    if (got == "q") return 7;
    std::string hex = "key";
    for (unsigned char c : got) {
      char h[4];
      std::snprintf(h, sizeof h, " %02x", c);
      hex += h;
    }
    report(hex);
  }
}
