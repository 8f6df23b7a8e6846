// A display program that reads keys: paints "ready" on row 1, reads READ
// bytes of its input one at a time, waits until TOTAL bytes have come in all
// (the rest left unread), then reports on row 2 what it read, as hex, and
// "done", and ends. Usage: e2e_key_reader READ TOTAL
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void out(const std::string& s) { (void)!write(STDOUT_FILENO, s.data(), s.size()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int to_read = std::atoi(argv[1]);
  const int total = std::atoi(argv[2]);
  out("\x1b[1;1Hready");
  std::string report = "read";
  for (int i = 0; i < to_read; ++i) {
    unsigned char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) return 1;
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", c);
    report += hex;
  }
  for (int waiting = 0; to_read + waiting < total; usleep(1000)) {
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0) return 1;
  }
  out("\x1b[2;1H" + report + " done");
  return 0;
}
