#!/usr/bin/env bash
# Install time of a self-applying patch against a plain copy of the same
# file, side by side, and the install's peak memory for two file sizes.
# cp copies inside the kernel where the file system allows it; dd shows a
# copy that reads and writes through the program, as the install must.
# Run by hand after a build: bench/install/run.sh [SIZE_MIB]
# Needs hyperfine and GNU time (Debian packages hyperfine, time).
# BENCH_DIR: where to work (default: the system's temporary folder), e.g. a
# tmpfs mount to leave the disk out. BEFORE_STUB: another build of the patch
# program, whose install is timed beside this one's.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$root/build/bin
size_mib=${1:-64}
work=$(mktemp -d -p "${BENCH_DIR:-${TMPDIR:-/tmp}}")
trap 'rm -rf "$work"' EXIT

# OLD: incompressible bytes; NEW: OLD with a few edits, an insertion and a
# cut, so that the patch is small and the work is all reading and writing.
make_pair() {
  local mib=$1 dir=$2
  mkdir -p "$dir"
  head -c $((mib * 1024 * 1024)) /dev/urandom >"$dir/OLD"
  cp "$dir/OLD" "$dir/NEW"
  printf 'edited' | dd of="$dir/NEW" bs=1 seek=1000000 conv=notrunc status=none
  printf 'again' | dd of="$dir/NEW" bs=1 seek=$((mib * 512 * 1024)) conv=notrunc status=none
  "$bin/deltabuild" -q -o "$dir/patch" --as FILE "$dir/OLD" "$dir/NEW"
  if [ -n "${BEFORE_STUB:-}" ]; then
    "$bin/deltabuild" -q --stub "$BEFORE_STUB" -o "$dir/patch.before" --as FILE "$dir/OLD" "$dir/NEW"
  fi
}

make_pair "$size_mib" "$work/a"
prepare="rm -rf $work/run; mkdir $work/run; cp $work/a/OLD $work/run/FILE"
echo "== ${size_mib} MiB file: install of the patch against cp OLD NEW"
before=()
if [ -n "${BEFORE_STUB:-}" ]; then
  before=(-n "install (before)" "sh -c 'cd $work/run && $work/a/patch.before >/dev/null 2>&1'")
fi
hyperfine -N -i -w 3 -r 20 --export-markdown "$work/times.md" \
  --prepare "sh -c '$prepare'" \
  -n install "sh -c 'cd $work/run && $work/a/patch >/dev/null 2>&1'" \
  "${before[@]}" \
  -n cp "cp $work/a/OLD $work/run/COPY" \
  -n "copy through user space" "dd if=$work/a/OLD of=$work/run/COPY bs=256K status=none"
cat "$work/times.md"
sh -c "$prepare; cd $work/run && $work/a/patch >/dev/null 2>&1" || true
cmp "$work/run/FILE" "$work/a/NEW" && echo "installed file is NEW"

echo "== peak resident size of the install"
for mib in 16 "$size_mib"; do
  make_pair "$mib" "$work/m$mib"
  rm -rf "$work/run" && mkdir "$work/run" && cp "$work/m$mib/OLD" "$work/run/FILE"
  (cd "$work/run" && /usr/bin/time -f "$mib MiB: %M KiB peak" "$work/m$mib/patch" >/dev/null 2>"$work/time.txt") || true
  tail -n 1 "$work/time.txt"
done
