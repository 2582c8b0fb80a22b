#!/usr/bin/env bash
# The main job, end to end: builds the programs, makes a self-applying patch
# from a pair of sample files with deltabuild, and installs it in a scratch
# folder, showing what the patch shows a user.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old" "$work/new" "$work/install"
build/demo/make_sample_files "$work/old/SAMPLE.DLL" "$work/new/SAMPLE.DLL"

echo "== deltabuild: a patch from $(stat -c %s "$work/old/SAMPLE.DLL")-byte OLD to $(stat -c %s "$work/new/SAMPLE.DLL")-byte NEW"
build/bin/deltabuild -v --producer "Demo Builder" --comment "Sample update" \
  -o "$work/patch" "$work/old/SAMPLE.DLL" "$work/new/SAMPLE.DLL"
echo "patch: $(stat -c %s "$work/patch") bytes, of which the stub is $(stat -c %s build/bin/deltarun)"

echo "== the patch lists its modules"
(cd "$work/install" && cp "$work/old/SAMPLE.DLL" . && "$work/patch" -V) || true

echo "== the patch installs them"
status=0
(cd "$work/install" && "$work/patch") || status=$?
echo "exit status: $status (1: the last module was installed)"
cmp "$work/install/SAMPLE.DLL" "$work/new/SAMPLE.DLL" && echo "SAMPLE.DLL is now the NEW version"
cmp "$work/install/SAMPLE.OLD" "$work/old/SAMPLE.DLL" && echo "SAMPLE.OLD keeps the OLD version"
