#!/usr/bin/env bash
# Formats the C++ sources with .clang-format.
#   tools/format.sh           rewrite every file that differs
#   tools/format.sh --check   change nothing; list the files that differ, exit 1 if any
# Only Debian 12's clang-format 14 is used: another version lays some lines out
# differently, and the check must mean the same on every machine.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=fix
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

cf=
for c in clang-format-14 clang-format; do
  if command -v "$c" >/dev/null && "$c" --version | grep -q 'version 14\.'; then cf=$c; break; fi
done
if [ -z "$cf" ]; then
  echo "clang-format 14 not found (tools/deps.sh installs Debian's clang-format)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'interpreter/*.cpp' 'interpreter/*.h' \
  'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'screens/*.cpp' 'screens/*.h' 'fuzz/*.cpp' 'fuzz/*.h')

differ=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue  # deleted but not yet committed
  if [ "$mode" = check ]; then
    if ! "$cf" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      differ=1
    fi
  else
    "$cf" --style=file -i "$f"
  fi
done
if [ "$differ" -ne 0 ]; then
  echo "these files differ from .clang-format: run tools/format.sh" >&2
  exit 1
fi
