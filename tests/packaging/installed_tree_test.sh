#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the programs and manual pages
# land where they belong, the pages read cleanly, and the programs run from
# there.
# Usage: installed_tree_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
here=$(dirname "$0")
source "$here/installed_programs.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
expect_files "$work/prefix"
expect_clean_pages "$work/prefix" "$here/man_page_check.sh"
expect_working_programs "$work/prefix" "$work/run"
echo "the installed tree works"
