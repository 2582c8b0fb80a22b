#!/usr/bin/env bash
# A long fuzz run by hand: one target, one process, niced, for SECONDS of
# wall time, from the seeds and what earlier runs found (kept in
# build-fuzz/corpus/TARGET; the seeds in fuzz/corpus are never written).
# A finding lands in build-fuzz/findings/TARGET/.
# Usage: fuzz/run.sh TARGET SECONDS [LIBFUZZER_OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 2)); then
  echo "usage: fuzz/run.sh TARGET SECONDS [LIBFUZZER_OPTIONS...]" >&2
  echo "targets: $(ls fuzz/corpus | tr '\n' ' ')" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2

build=build-fuzz
cmake -S . -B "$build" -DDELTA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target "fuzz_$target" >/dev/null

mkdir -p "$build/corpus/$target" "$build/findings/$target"
# A hang is an input of up to 64 KiB that takes over a second; an
# allocation far beyond what the input could call for counts as a finding.
exec nice -n 10 "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=1024 \
  -malloc_limit_mb=64 -dict=fuzz/zop.dict -print_final_stats=1 \
  -artifact_prefix="$build/findings/$target/" "$@" "$build/corpus/$target" "fuzz/corpus/$target"
