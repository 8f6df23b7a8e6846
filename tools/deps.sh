# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by ./run and ./test.
krv_install_deps() {
  # clang-format (14 on Debian 12) for tools/format.sh; python3 for screens/draw.py --check;
  # telnet, inetutils-telnetd and socat for the door tests' network hop;
  # openssh-server, openssh-client and inetutils-inetd for the standalone line's
  # (krvapp-line's) tests behind a real sshd and a real inetd;
  # clang and its runtime libraries (libFuzzer, the sanitizers) for the fuzz build;
  # dialog, whose first screen bench_transitions times beside the start-up;
  # dpkg-dev (dpkg-shlibdeps, for CPack's package), lintian, mandoc and groff-base
  # for the checks of the package and the man pages;
  # strace, which kills a delivery at each of its system calls in the inbox's test.
  local pkgs=(cmake ninja-build g++ libgtest-dev libvterm-dev pkg-config ansilove clang-format python3
              telnet inetutils-telnetd socat clang libclang-rt-14-dev dialog
              dpkg-dev lintian mandoc groff-base strace
              openssh-server openssh-client inetutils-inetd)
  local missing=()
  for p in "${pkgs[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (install them as root)" >&2
    return 1
  fi
  echo "installing: ${missing[*]}" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Configures and builds into build directory $1, with further cmake options after it.
krv_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
}
