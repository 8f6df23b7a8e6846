#!/usr/bin/env bash
# A long fuzz campaign: the seven targets side by side, one process each, for
# SECONDS each (default 600). Each target's corpus grows in
# build-fuzz/campaign/<target>/ (seeded from fuzz/corpus/<target>/ and kept
# between campaigns); a crashing, hanging or leaking input lands in
# build-fuzz/campaign/<target>-crash-*, -timeout-*, -leak-*; each log in
# build-fuzz/campaign/<target>.log. Prints the inputs each target ran.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
. tools/deps.sh
krv_install_deps
krv_build build-fuzz -DKRV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null

out=build-fuzz/campaign
targets=(key_decoder ansi_decoder input_field command_line terminal_view drop_file settings)
mkdir -p "$out"
declare -A pid
for target in "${targets[@]}"; do
  mkdir -p "$out/$target"
  build-fuzz/fuzz/fuzz_"$target" "$out/$target" "fuzz/corpus/$target" -max_total_time="$seconds" \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$out/$target-" >"$out/$target.log" 2>&1 &
  pid[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pid[$target]}"; then status=clean; else status=FAILED; failed=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$target.log")
  echo "$target: ${runs:-?} inputs in ${seconds}s, $status, corpus $(ls "$out/$target" | wc -l) files"
done
if [ $failed -ne 0 ]; then
  echo "failing inputs:" >&2
  ls "$out" | grep -E -- '-(crash|timeout|leak|oom|slow-unit)-' >&2 || true
fi
exit $failed
