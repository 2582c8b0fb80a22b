#!/bin/bash
# A release tree of thousands of small files: two versions of an npm package
# (default date-fns 2.29.3 -> 2.30.0, 5,722 files each), fetched and cached
# like the other benchmarks. Prints the build time and peak memory of
#   tree    the patches of the whole tree (--split: 127 modules per patch),
#   same    the OLD tree against itself: listing and comparing alone,
#   joined  one pair made of the changed files joined end to end, OLD and NEW:
#           the same bytes to encode, as one file,
# each the fastest of TREE_BENCH_RUNS (default 3), and checks that the tree's
# patches turn a copy of the OLD tree into the NEW one. The tree's time should
# stay near same + joined: the cost of a file is its bytes, not its count.
#   bench/deltabuild/tree_bench.sh [BUILD_DIR] [PACKAGE OLD_VERSION NEW_VERSION]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
package=${2:-date-fns}; old_version=${3:-2.29.3}; new_version=${4:-2.30.0}
deltabuild=$build/bin/deltabuild
cache=${BENCH_CACHE:-$here/.cache}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$cache"
source "$here/../fetch_package.sh"
runs=${TREE_BENCH_RUNS:-3}

old=$(dirname "$(fetch "$package" "$old_version" package/package.json)")
new=$(dirname "$(fetch "$package" "$new_version" package/package.json)")

# Both trees' changed files, joined in the same order.
(cd "$old" && find . -type f | sort) > "$work/files"
while read -r f; do
  if [ -f "$new/$f" ] && ! cmp -s "$old/$f" "$new/$f"; then
    cat "$old/$f" >> "$work/joined.old"; cat "$new/$f" >> "$work/joined.new"; echo "$f"
  fi
done < "$work/files" > "$work/changed"

# fastest NAME COMMAND...: "seconds KiB" of the fastest of $runs runs
fastest() {
  local name=$1; shift
  for _ in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/one" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/one"
  done | sort -n | head -1 > "$work/$name.t"
}
fastest tree "$deltabuild" -q --split -o "$work/out/patch.run" "$old" "$new"
cp -r "$work/out" "$work/patches"
fastest same "$deltabuild" -q --split -o "$work/out/patch.run" "$old" "$old"
fastest joined "$deltabuild" -q -o "$work/out/patch.run" "$work/joined.old" "$work/joined.new"

# The patches, run in their order on a copy of OLD, give NEW beside the
# backups of the files they changed (status 1: the last module installed).
cp -r "$old" "$work/copy"
for patch in $(ls "$work/patches" | sort -t. -k3n); do
  status=0; (cd "$work/copy" && "$work/patches/$patch" >/dev/null) || status=$?
  [ "$status" = 1 ] || { echo "$patch: exit status $status" >&2; exit 1; }
done
diff -r -x '*.OLD' "$work/copy" "$new" >/dev/null && installed=yes || installed=NO

files=$(wc -l < "$work/files")
echo "$package $old_version -> $new_version: $files files in the OLD tree, $(wc -l < "$work/changed") changed;" \
  "$(du -sb "$old" | cut -f1) + $(du -sb "$new" | cut -f1) bytes; changed files" \
  "$(stat -c %s "$work/joined.old") + $(stat -c %s "$work/joined.new") bytes;" \
  "$(ls "$work/patches" | wc -l) patches, $(cat "$work/patches"/* | wc -c) bytes"
printf "%-8s %8s %10s\n" build seconds "peak KiB"
for name in tree same joined; do read -r t kb < "$work/$name.t"; printf "%-8s %8.2f %10d\n" "$name" "$t" "$kb"; done
echo "the patches turn OLD into NEW: $installed"
