#!/usr/bin/env bash
# Runs every fuzz target for a short, bounded time from its seeds, on the
# fuzz build (clang's libFuzzer under AddressSanitizer and UBSan). A crash,
# a leak, a hang, or an allocation far beyond what the input calls for fails
# the run, which prints the input that does it. Long runs: fuzz/run.sh.
# Usage: scripts/fuzz_smoke.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
if ! command -v clang++-14 >/dev/null; then
  echo "clang++-14 is missing: scripts/setup.sh installs it" >&2
  exit 1
fi

build=build-fuzz
cmake -S . -B "$build" -DDELTA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for target in $(ls fuzz/corpus); do
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  echo "== fuzz_$target, ${seconds} s"
  # New inputs go to a scratch folder: the seeds in fuzz/corpus stay as they are.
  # The timeout leaves room for a machine that is shared.
  if "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=64 \
       -dict=fuzz/zop.dict -print_final_stats=1 -artifact_prefix="$work/$target/findings/" \
       "$work/$target/corpus" "fuzz/corpus/$target" >"$work/$target/log" 2>&1; then
    grep -E '^(Done|stat::average_exec_per_sec)' "$work/$target/log"
    continue
  fi
  failed+=("$target")
  tail -n 80 "$work/$target/log"
  mkdir -p "$build/findings/$target"
  for input in "$work/$target/findings"/*; do
    [ -f "$input" ] || continue
    cp "$input" "$build/findings/$target/"
    echo "-- the input, kept as $build/findings/$target/$(basename "$input"); replay with:"
    echo "   $build/bin/fuzz_$target $build/findings/$target/$(basename "$input")"
    echo "-- its bytes (base64):"
    base64 -w 100 "$input"
  done
done

if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz targets ran clean"
