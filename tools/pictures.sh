#!/usr/bin/env bash
# Renders each picture under screens/ to docs/pictures/<NAME>.png with
# ansilove, the scene's own renderer, for the README. With --check, renders
# them into a scratch directory instead and fails, naming the picture, when an
# image in docs/ is missing or differs: a changed picture cannot leave a stale
# image behind.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
[ "${1:-}" = "--check" ] && check=1

out=docs/pictures
if [ $check -eq 1 ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"

status=0
for ans in screens/*.ans; do
  name=$(basename "$ans" .ans)
  ansilove -q -o "$out/$name.png" "$ans" >/dev/null
  if [ $check -eq 1 ] && ! cmp -s "$out/$name.png" "docs/pictures/$name.png"; then
    echo "docs/pictures/$name.png is not the picture $ans shows: run tools/pictures.sh" >&2
    status=1
  fi
done
if [ $check -eq 1 ]; then
  for png in docs/pictures/*.png; do
    [ -e "screens/$(basename "$png" .png).ans" ] || { echo "$png has no picture in screens/" >&2; status=1; }
  done
fi
exit $status
