#!/bin/bash
# Compares deltabuild with general delta tools on real version pairs fetched
# with npm pack: payload size, build time, peak memory, install time.
# Run by hand: bench/deltabuild/run_bench.sh [BUILD_DIR]   (default: build)
# Needs xdelta3 and bsdiff (Debian packages of those names) and npm.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
deltabuild=$build/bin/deltabuild
deltarun=$build/bin/deltarun
cache=${BENCH_CACHE:-$here/.cache}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$cache"

for tool in xdelta3 bsdiff bspatch npm; do
  command -v $tool >/dev/null || { echo "missing $tool: apt-get install xdelta3 bsdiff npm" >&2; exit 1; }
done

source "$here/../fetch_package.sh"

# timed OUT_PREFIX COMMAND...: wall seconds to OUT_PREFIX.s, peak KiB to OUT_PREFIX.kb
timed() {
  local out=$1; shift
  # The exit status is judged by the caller: a patch that installs ends with 1.
  /usr/bin/time -f "%e %M" -o "$out.t" "$@" >/dev/null 2>&1 || true
  tail -1 "$out.t" | cut -d' ' -f1 > "$out.s"
  tail -1 "$out.t" | cut -d' ' -f2 > "$out.kb"
}

stub_size=$(stat -c %s "$deltarun")
printf "%-18s %9s | %9s %6s %6s %6s | %9s %9s %9s | %6s %6s %6s %5s | %6s %6s %6s\n" \
  pair "NEW" "deltabld" "/xd-S" "/xd" "/bsd" "xd3-Snone" "xd3-9" "bsdiff" \
  "t_db" "t_xdS" "t_bsd" "B/B" "i_db" "i_xd" "i_bsp"
ratio_log_sum=0; ratio_count=0
while IFS=$'\t' read -r name package old_version new_version file kind; do
  case "$name" in ''|'#'*) continue ;; esac
  old=$(fetch "$package" "$old_version" "$file")
  new=$(fetch "$package" "$new_version" "$file")
  w="$work/$name"; mkdir -p "$w/run"
  cp "$old" "$w/run/target"
  cp "$new" "$w/target"

  timed "$w/db" "$deltabuild" -q --stub "$deltarun" -o "$w/patch.run" "$old" "$w/target"
  [ -f "$w/patch.run" ] || { echo "$name: deltabuild failed" >&2; exit 1; }
  payload=$(( $(stat -c %s "$w/patch.run") - stub_size - 512 ))
  timed "$w/xdS" xdelta3 -e -9 -S none -f -s "$old" "$new" "$w/xdS.vcdiff"
  timed "$w/xd" xdelta3 -e -9 -f -s "$old" "$new" "$w/xd.vcdiff"
  timed "$w/bsd" bsdiff "$old" "$new" "$w/bsd.patch"

  (cd "$w/run" && timed "$w/idb" setsid -w ../patch.run)
  cmp -s "$w/run/target" "$new" || { echo "$name: the patch did not rebuild NEW" >&2; exit 1; }
  timed "$w/ixd" xdelta3 -d -f -s "$old" "$w/xdS.vcdiff" "$w/xd.out"
  timed "$w/ibsp" bspatch "$old" "$w/bsp.out" "$w/bsd.patch"

  xdS=$(stat -c %s "$w/xdS.vcdiff"); xd=$(stat -c %s "$w/xd.vcdiff"); bsd=$(stat -c %s "$w/bsd.patch")
  bytes=$(( $(stat -c %s "$old") + $(stat -c %s "$new") ))
  per_byte=$(awk -v kb="$(cat "$w/db.kb")" -v b="$bytes" 'BEGIN { printf "%.1f", kb * 1024 / b }')
  printf "%-18s %9d | %9d %6.3f %6.3f %6.3f | %9d %9d %9d | %6.2f %6.2f %6.2f %5s | %6.2f %6.2f %6.2f\n" \
    "$name" "$(stat -c %s "$new")" "$payload" "$(echo "$payload/$xdS" | bc -l)" "$(echo "$payload/$xd" | bc -l)" \
    "$(echo "$payload/$bsd" | bc -l)" "$xdS" "$xd" "$bsd" \
    "$(cat "$w/db.s")" "$(cat "$w/xdS.s")" "$(cat "$w/bsd.s")" "$per_byte" \
    "$(cat "$w/idb.s")" "$(cat "$w/ixd.s")" "$(cat "$w/ibsp.s")"
  ratio_log_sum=$(echo "$ratio_log_sum + l($payload/$xdS)" | bc -l); ratio_count=$((ratio_count + 1))
  rm -rf "$w"
done < "$here/pairs.txt"
echo
echo "geometric mean of deltabuild payload / xdelta3 -e -9 -S none: $(echo "e($ratio_log_sum/$ratio_count)" | bc -l | cut -c1-5)"
echo "columns: payload excludes the stub and trailer; t_ = build seconds; B/B = deltabuild peak memory per byte of OLD+NEW; i_ = install seconds"
