#!/usr/bin/env bash
# The short fuzz run of ./test: each target for a fixed number of inputs from
# a fixed seed, starting from its seed corpus under fuzz/corpus/, so the run is
# the same every time; two targets at a time. Usage: fuzz/run.sh BUILD_DIR (a
# -DKRV_FUZZ=ON build). New inputs and any failing input go to
# BUILD_DIR/short/, never into the seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz/run.sh BUILD_DIR}

# Inputs per target: a few seconds each on one core.
declare -A runs=(
  [key_decoder]=100000
  [ansi_decoder]=30000
  [input_field]=20000
  [command_line]=60000
  [terminal_view]=1200
  [drop_file]=100000
  [settings]=100000
)
targets=(key_decoder ansi_decoder input_field command_line terminal_view drop_file settings)

run_one() {
  local target=$1 scratch=$build/short/$1
  rm -rf "$scratch"
  mkdir -p "$scratch"
  "$build/fuzz/fuzz_$target" "$scratch" "fuzz/corpus/$target" -runs="${runs[$target]}" -seed=1 \
    -timeout=10 -artifact_prefix="$build/short/$target-" >"$build/short/$target.log" 2>&1
}

mkdir -p "$build/short"
declare -A pid
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n || true; done
  run_one "$target" &
  pid[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  log=$build/short/$target.log
  if wait "${pid[$target]}"; then
    echo "fuzz: $target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
  else
    tail -n 40 "$log" >&2
    echo "fuzz: $target FAILED; the input is in $build/short/ (log: $log)" >&2
    failed=1
  fi
done
exit $failed
