#!/bin/bash
# A large file with scattered small changes: deltabuild against
# xdelta3 -e -9 -S none, side by side, in build time and peak memory (as
# /usr/bin/time -v reports them), with payloads; the patch is installed and
# its result compared.
# Run by hand: bench/deltabuild/large_file_bench.sh [BUILD_DIR] [MEGABYTES] [EDITS]
# Needs xdelta3 (Debian package of that name) and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
megabytes=${2:-200}
edits=${3:-2000}
cache=${BENCH_CACHE:-$here/.cache}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$cache"
command -v xdelta3 >/dev/null || { echo "missing xdelta3: apt-get install xdelta3" >&2; exit 1; }

# measure OUT COMMAND...: "wall-seconds cpu-seconds kilobytes" of the command into OUT.
# On a shared machine the processor time (user + system) is the steadier figure.
measure() {
  local out=$1; shift
  /usr/bin/time -v -o "$out.v" "$@" >/dev/null 2>&1 || true
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + t[i] }
              /User time/ { c += $2 } /System time/ { c += $2 } /Maximum resident set size/ { m = $2 }
              END { print w, c, m }' "$out.v" > "$out"
}

stub_size=$(stat -c %s "$build/bin/deltarun")
printf "%-8s | %7s %7s %5s | %7s %7s %5s | %9s %9s %5s | %11s %11s\n" edits "t_db" "t_xd" "ratio" \
  "cpu_db" "cpu_xd" "ratio" "KB_db" "KB_xd" "ratio" "payload_db" "vcdiff_xd"
for kind in replace mixed; do
  old="$cache/large-$megabytes-old"
  new="$cache/large-$megabytes-$edits-$kind-new"
  [ -f "$new" ] || python3 "$here/make_large_pair.py" "$old.tmp" "$new" "$megabytes" "$edits" 1 "$kind"
  [ -f "$old" ] || mv "$old.tmp" "$old"
  rm -f "$old.tmp"
  measure "$work/db" "$build/bin/deltabuild" -q --stub "$build/bin/deltarun" -o "$work/patch.run" "$old" "$new"
  measure "$work/xd" xdelta3 -e -9 -S none -f -s "$old" "$new" "$work/xd.vcdiff"
  [ -f "$work/patch.run" ] || { echo "$kind: deltabuild failed" >&2; exit 1; }
  mkdir -p "$work/run" && cp "$old" "$work/run/$(basename "$new")"
  (cd "$work/run" && setsid -w ../patch.run >/dev/null 2>&1) || true
  cmp -s "$work/run/$(basename "$new")" "$new" || { echo "$kind: the patch did not rebuild NEW" >&2; exit 1; }
  read -r t_db c_db kb_db < "$work/db"
  read -r t_xd c_xd kb_xd < "$work/xd"
  printf "%-8s | %7.2f %7.2f %5.2f | %7.2f %7.2f %5.2f | %9d %9d %5.2f | %11d %11d\n" "$kind" \
    "$t_db" "$t_xd" "$(echo "$t_db / $t_xd" | bc -l)" "$c_db" "$c_xd" "$(echo "$c_db / $c_xd" | bc -l)" \
    "$kb_db" "$kb_xd" "$(echo "$kb_db / $kb_xd" | bc -l)" \
    $(( $(stat -c %s "$work/patch.run") - stub_size - 512 )) "$(stat -c %s "$work/xd.vcdiff")"
  rm -rf "$work/run" "$work/patch.run" "$work/xd.vcdiff"
done
echo "columns: t_ = build seconds (wall); cpu_ = user + system seconds; KB_ = peak resident memory;"
echo "payload excludes the stub and trailer"
echo "replace: only bytes replaced; mixed: bytes replaced, inserted and deleted, which beyond 16 MiB"
echo "the format can follow only by literals (jumps reach the first 16 MiB of OLD only)"
