#!/usr/bin/env bash
# `cpack -G DEB`: the package unpacks into a scratch root with the programs
# and manual pages under /usr, and the programs run from there. Where
# lintian is at hand, the package must pass it without an error or warning.
# Usage: debian_package_test.sh CPACK BUILD_DIR [lintian]
set -euo pipefail
cpack=$1
build=$2
lint=${3:-}
here=$(dirname "$0")
source "$here/installed_programs.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(echo "$work"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = deltarun ]
dpkg -x "$deb" "$work/root"
expect_files "$work/root/usr"
expect_clean_pages "$work/root/usr" "$here/man_page_check.sh"
mkdir "$work/run"
expect_working_programs "$work/root/usr" "$work/run"

if [ "$lint" = lintian ]; then
  lintian --fail-on error,warning "$deb"
fi
echo "the package works"
