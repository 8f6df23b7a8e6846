// The programs with no library: the kernel enters _start, the program runs,
// exit_group ends it. Only the few system calls the programs make are here,
// for x86-64 and AArch64 (CMake builds hosted_start.cpp elsewhere).
#include "program_io.h"

namespace krv::screens {
namespace {

constexpr long kEintr = 4;
constexpr long kAtCurrentDirectory = -100, kReadOnly = 0;

#if defined(__x86_64__)
constexpr long kRead = 0, kWrite = 1, kOpenAt = 257, kExitGroup = 231;
long system_call(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return result;
}
#elif defined(__aarch64__)
constexpr long kRead = 63, kWrite = 64, kOpenAt = 56, kExitGroup = 94;
long system_call(long number, long a, long b, long c) {
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
  return x0;
}
#else
#error "bare_start.cpp knows x86-64 and AArch64 only; build hosted_start.cpp"
#endif

}  // namespace

bool write_all(int fd, const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const long n = system_call(kWrite, fd, reinterpret_cast<long>(next), static_cast<long>(size));
    if (n == -kEintr) continue;
    if (n <= 0) return false;
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int open_for_reading(const char* path) {
  return static_cast<int>(system_call(kOpenAt, kAtCurrentDirectory, reinterpret_cast<long>(path), kReadOnly));
}

long read_some(int fd, void* bytes, std::size_t size) {
  for (;;) {
    const long n = system_call(kRead, fd, reinterpret_cast<long>(bytes), static_cast<long>(size));
    if (n != -kEintr) return n;
  }
}

}  // namespace krv::screens

// `stack` is where the kernel left argc, then argv's pointers.
extern "C" [[noreturn]] void krv_bare_main(long* stack);
extern "C" [[noreturn]] void krv_bare_main(long* stack) {
  const long status = krv::screens::program(reinterpret_cast<char**>(stack + 1));
  for (;;) krv::screens::system_call(krv::screens::kExitGroup, status, 0, 0);
}

// The kernel leaves the stack 16-byte aligned with no return address on it,
// argc and argv at its top; the call below gives krv_bare_main that place
// and the frame the ABI promises a function.
#if defined(__x86_64__)
__asm__(
    ".text\n.global _start\n_start:\n  mov %rsp, %rdi\n  xor %ebp, %ebp\n  and $-16, %rsp\n  call krv_bare_main\n  "
    "hlt\n");
#elif defined(__aarch64__)
__asm__(".text\n.global _start\n_start:\n  mov x0, sp\n  mov x29, #0\n  mov x30, #0\n  bl krv_bare_main\n  brk #0\n");
#endif
