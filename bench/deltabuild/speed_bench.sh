#!/bin/bash
# Build time and peak memory of deltabuild against `xdelta3 -e -9 -S none` on
# the pairs of pairs.txt and ../install/pairs.txt (fetched like run_bench.sh,
# cached in .cache/ or $BENCH_CACHE), with the payload; and whether -j 1 and
# -j 2 give the same bytes. Prints one row per pair and the geometric mean of
# the build-time ratio. Each build is run SPEED_BENCH_RUNS times (default 3),
# deltabuild and xdelta3 by turns, and the fastest time and the largest peak
# memory of each are kept: on a shared or virtual machine a run can be
# slowed by work outside it, never sped up. Run by hand on an idle machine:
#   bench/deltabuild/speed_bench.sh [BUILD_DIR] [JOBS]   (default: build, all cores)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
jobs=${2:-}
deltabuild=$build/bin/deltabuild
deltarun=$build/bin/deltarun
cache=${BENCH_CACHE:-$here/.cache}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$cache"
command -v xdelta3 >/dev/null || { echo "missing xdelta3: apt-get install xdelta3" >&2; exit 1; }
source "$here/../fetch_package.sh"

runs=${SPEED_BENCH_RUNS:-3}

# timed OUT_PREFIX COMMAND...: "seconds KiB" in OUT_PREFIX.t, the fastest
# time and the largest memory of the runs so far
timed() {
  local out=$1; shift
  /usr/bin/time -f "%e %M" -o "$out.one" "$@" >/dev/null 2>&1 || true
  if [ -f "$out.t" ]; then
    awk 'NR == FNR { t = $1; m = $2; next } { if ($1 < t) t = $1; if ($2 > m) m = $2 } END { print t, m }' \
      "$out.t" "$out.one" > "$out.both" && mv "$out.both" "$out.t"
  else
    mv "$out.one" "$out.t"
  fi
}

stub_size=$(stat -c %s "$deltarun")
printf "%-18s %9s | %7s %7s %6s | %5s %5s | %9s %9s | %s\n" \
  pair NEW t_db t_xd3 ratio B/B xdB/B payload xd3-Snone "-j1=-j2"
log_sum=0; count=0
while IFS=$'\t' read -r name package old_version new_version file kind; do
  case "$name" in ''|'#'*) continue ;; esac
  old=$(fetch "$package" "$old_version" "$file")
  new=$(fetch "$package" "$new_version" "$file")
  w="$work/$name"; mkdir -p "$w"
  cp "$new" "$w/target"
  for _ in $(seq "$runs"); do
    rm -f "$w/patch.run"
    timed "$w/db" "$deltabuild" -q ${jobs:+-j "$jobs"} --stub "$deltarun" -o "$w/patch.run" "$old" "$w/target"
    [ -f "$w/patch.run" ] || { echo "$name: deltabuild failed" >&2; exit 1; }
    timed "$w/xd" xdelta3 -e -9 -S none -f -s "$old" "$new" "$w/xd.vcdiff"
  done
  same=-
  if [ "${SPEED_BENCH_IDENTITY:-1}" = 1 ]; then
    "$deltabuild" -q -j 1 --stub "$deltarun" -o "$w/one.run" "$old" "$w/target"
    "$deltabuild" -q -j 2 --stub "$deltarun" -o "$w/two.run" "$old" "$w/target"
    cmp -s "$w/one.run" "$w/two.run" && cmp -s "$w/one.run" "$w/patch.run" && same=yes || same=NO
  fi
  payload=$(( $(stat -c %s "$w/patch.run") - stub_size - 512 ))
  bytes=$(( $(stat -c %s "$old") + $(stat -c %s "$new") ))
  read -r t_db kb_db < "$w/db.t"; read -r t_xd kb_xd < "$w/xd.t"
  ratio=$(awk -v a="$t_db" -v b="$t_xd" 'BEGIN { printf "%.2f", a / b }')
  printf "%-18s %9d | %7.2f %7.2f %6s | %5.1f %5.1f | %9d %9d | %s\n" "$name" "$(stat -c %s "$new")" \
    "$t_db" "$t_xd" "$ratio" "$(awk -v k="$kb_db" -v b="$bytes" 'BEGIN { print k * 1024 / b }')" \
    "$(awk -v k="$kb_xd" -v b="$bytes" 'BEGIN { print k * 1024 / b }')" "$payload" "$(stat -c %s "$w/xd.vcdiff")" "$same"
  log_sum=$(awk -v s="$log_sum" -v r="$t_db" -v x="$t_xd" 'BEGIN { print s + log(r / x) }'); count=$((count + 1))
  rm -rf "$w"
done < <(cat "$here/pairs.txt" "$here/../install/pairs.txt")
echo
echo "geometric mean of build time deltabuild / xdelta3 -e -9 -S none: $(awk -v s="$log_sum" -v n="$count" 'BEGIN { printf "%.2f", exp(s / n) }')"
echo "columns: t_ = build seconds; B/B = peak memory per byte of OLD+NEW; payload excludes the stub and trailer"
