#!/usr/bin/env bash
# Install time of self-applying patches against general delta tools and a
# plain copy, side by side in one run, on disk and on a tmpfs, with the
# system calls and the private memory of each install.
#
# Pairs: the real version pairs of ../deltabuild/pairs.txt and ./pairs.txt
# (fetched with npm pack, cached in .cache/ or $BENCH_CACHE), and a
# synthetic module of SYNTH_MIB MiB (default 64) with 256-byte blocks, a
# masked block every 512 blocks, a literal block every 2,048 and a jump
# every 16,384 (synthetic_pair.py). For each: the patch installed in place,
# `xdelta3 -d` of a default `xdelta3 -e` delta and of an `-e -9 -S none`
# one, `zstd -d --patch-from`, and `cp` of NEW. Files are in the page cache.
#
# Run by hand after a build: bench/install/run.sh [BUILD_DIR]
# DISK_DIR (default /var/tmp) and TMPFS_DIR (default /dev/shm) say where;
# RUNS (default 15) how many timed runs per command; PAIRS a pattern that
# picks pairs by name (default all). Needs the Debian packages xdelta3,
# zstd, hyperfine, strace, time, npm and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
deltabuild=$build/bin/deltabuild
stub=$build/bin/deltarun
cache=${BENCH_CACHE:-$here/.cache}
runs=${RUNS:-15}
synth_mib=${SYNTH_MIB:-64}
pick=${PAIRS:-.}
for tool in xdelta3 zstd hyperfine strace npm python3 /usr/bin/time; do
  command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
mkdir -p "$cache"
work=$(mktemp -d)
places=()
trap 'rm -rf "$work" "${places[@]}"' EXIT

source "$here/../fetch_package.sh"

# make_deltas DIR: the patch and the other tools' deltas of DIR/OLD -> DIR/NEW
make_deltas() {
  local d=$1
  "$deltabuild" -q ${BLOCK_SIZE:+--block-size $BLOCK_SIZE} --stub "$stub" -o "$d/patch" --as FILE "$d/OLD" "$d/NEW"
  xdelta3 -e -f -s "$d/OLD" "$d/NEW" "$d/xd.vcdiff"
  xdelta3 -e -9 -S none -f -s "$d/OLD" "$d/NEW" "$d/xdS.vcdiff"
  zstd -q -f --long=27 --patch-from="$d/OLD" "$d/NEW" -o "$d/delta.zst"
}

# The control stream's length, from the module's header: the install may
# hold it in memory besides its fixed 2 MiB.
control_length() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
module = struct.unpack_from("<I", data, len(data) - 512)[0]
print(struct.unpack_from("<I", data, module + 0x2F)[0])
PY
}

pairs=()
while IFS=$'\t' read -r name package old_version new_version file kind; do
  case "$name" in ''|'#'*) continue ;; esac
  [[ "$name" =~ $pick ]] || continue
  mkdir -p "$work/$name"
  cp "$(fetch "$package" "$old_version" "$file")" "$work/$name/OLD"
  cp "$(fetch "$package" "$new_version" "$file")" "$work/$name/NEW"
  make_deltas "$work/$name"
  pairs+=("$name")
done < <(cat "$here/../deltabuild/pairs.txt" "$here/pairs.txt")
synth="synthetic-${synth_mib}MiB"
if [[ "$synth" =~ $pick ]]; then
  mkdir -p "$work/$synth"
  python3 "$here/synthetic_pair.py" "$synth_mib" "$work/$synth/OLD" "$work/$synth/NEW"
  BLOCK_SIZE=256 make_deltas "$work/$synth"
  "$deltabuild" -v --block-size 256 --stub "$stub" -o "$work/check" --as FILE "$work/$synth/OLD" "$work/$synth/NEW" 2>&1 |
    grep -o 'block size.*' || true
  pairs+=("$synth")
fi

echo "stub: $(stat -c %s "$stub") bytes"
for place in "${DISK_DIR:-/var/tmp}" "${TMPFS_DIR:-/dev/shm}"; do
  p=$(mktemp -d -p "$place")
  places+=("$p")
  echo
  echo "== $place ($(stat -f -c %T "$place")): medians of $runs runs, ms; system calls; private KiB (peak RssAnon)"
  printf "%-22s %7s | %8s %8s %8s %7s %6s %7s | %5s %5s %5s %5s | %5s %6s %5s %5s %4s | %6s %6s %6s %6s\n" pair "MiB" \
    deltarun "xd3 -d" "xd3 -S0" zstd cp "cp+sync" "/xd3" "/S0" "/cp" "/cp+s" "sys" "limit" xd3 zstd cp "priv" "limit" xd3 zstd
  for name in "${pairs[@]}"; do
    d=$p/$name
    mkdir -p "$d/run"
    cp "$work/$name/"{OLD,NEW,patch,xd.vcdiff,xdS.vcdiff,delta.zst} "$d/"
    reset="rm -rf $d/run $d/out; mkdir $d/run; cp $d/OLD $d/run/FILE"
    (cd "$d" && hyperfine -N -i -w 2 -r "$runs" --export-json "$d/times.json" \
      --prepare "sh -c '$reset'" -n deltarun "sh -c 'cd $d/run && exec $d/patch'" \
      --prepare "rm -f $d/out" -n xd3 "xdelta3 -d -f -s $d/OLD $d/xd.vcdiff $d/out" \
      --prepare "rm -f $d/out" -n xd3S0 "xdelta3 -d -f -s $d/OLD $d/xdS.vcdiff $d/out" \
      --prepare "rm -f $d/out" -n zstd "zstd -q -d -f --long=27 --patch-from=$d/OLD $d/delta.zst -o $d/out" \
      --prepare "rm -f $d/out" -n cp "cp $d/NEW $d/out" \
      --prepare "rm -f $d/out" -n cpsync "sh -c 'cp $d/NEW $d/out && exec sync $d/out'" >/dev/null 2>&1)
    sh -c "$reset"
    (cd "$d/run" && "$d/patch" >/dev/null 2>&1) || true
    cmp -s "$d/run/FILE" "$d/NEW" || { echo "$name: the patch did not rebuild NEW" >&2; exit 1; }
    calls() { strace -c -f -o "$d/strace.txt" "$@" >/dev/null 2>&1 || true; awk '$NF == "total" {print $4}' "$d/strace.txt"; }
    sh -c "$reset"
    sys_dr=$(cd "$d/run" && calls "$d/patch")
    rm -f "$d/out"; sys_xd=$(calls xdelta3 -d -f -s "$d/OLD" "$d/xd.vcdiff" "$d/out")
    rm -f "$d/out"; sys_zs=$(calls zstd -q -d -f --long=27 --patch-from="$d/OLD" "$d/delta.zst" -o "$d/out")
    rm -f "$d/out"; sys_cp=$(calls cp "$d/NEW" "$d/out")
    sh -c "$reset"
    priv_dr=$(cd "$d/run" && python3 "$here/private_memory.py" "$d/patch" | cut -d' ' -f1)
    rm -f "$d/out"; priv_xd=$(python3 "$here/private_memory.py" xdelta3 -d -f -s "$d/OLD" "$d/xd.vcdiff" "$d/out" | cut -d' ' -f1)
    rm -f "$d/out"; priv_zs=$(python3 "$here/private_memory.py" zstd -q -d -f --long=27 --patch-from="$d/OLD" "$d/delta.zst" -o "$d/out" | cut -d' ' -f1)
    size=$(stat -c %s "$d/NEW")
    python3 - "$d/times.json" "$name" "$size" "$sys_dr" "$sys_xd" "$sys_zs" "$sys_cp" "$priv_dr" "$priv_xd" "$priv_zs" \
      "$(control_length "$d/patch")" <<'PY'
import json, sys
times = {r["command"]: r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]}
name, size = sys.argv[2], int(sys.argv[3])
sys_dr, sys_xd, sys_zs, sys_cp, priv_dr, priv_xd, priv_zs, control = sys.argv[4:12]
sys_limit = size // (256 * 1024) * 10 + 100
priv_limit = 2048 + int(control) // 1024
t = times
print(f"{name:<22} {size / 2**20:7.1f} | {t['deltarun']:8.1f} {t['xd3']:8.1f} {t['xd3S0']:8.1f} {t['zstd']:7.1f} "
      f"{t['cp']:6.1f} {t['cpsync']:7.1f} | {t['deltarun'] / t['xd3']:5.2f} {t['deltarun'] / t['xd3S0']:5.2f} "
      f"{t['deltarun'] / t['cp']:5.2f} {t['deltarun'] / t['cpsync']:5.2f} | "
      f"{sys_dr:>5} {sys_limit:6d} "
      f"{sys_xd:>5} {sys_zs:>5} {sys_cp:>4} | {priv_dr:>6} {priv_limit:6d} {priv_xd:>6} {priv_zs:>6}")
PY
    rm -rf "$d"
  done
done
echo
echo "columns: /xd3, /S0, /cp and /cp+s are deltarun's time over xdelta3 -d's (of a default delta, of an -e -9 -S none"
echo "delta), cp's, and cp's followed by a flush of the copy to the disk (sync FILE), as the install flushes NEW."
echo "sys: system calls of the install (strace -c -f), limit (size / 256 KiB) x 10 + 100."
echo "priv: the install's peak RssAnon, limit 2 MiB + its control stream; xd3 and zstd are shown the same way."
