# Checks shared by the tests of installed trees, sourced by them: the files
# an install holds, and that the programs run from where they were put.

fail() {
  echo "$*"
  exit 1
}

# The files under an install's prefix, one a line, sorted.
expected_files() {
  printf '%s\n' bin/deltabuild bin/deltarun sbin/replace \
    share/doc/deltarun/changelog.gz share/doc/deltarun/copyright share/lintian/overrides/deltarun \
    share/man/man1/deltabuild.1.gz share/man/man1/deltarun.1.gz share/man/man8/replace.8.gz
}

# Fails unless PREFIX holds exactly the expected files.
expect_files() {
  local prefix=$1 found
  found=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
  if [ "$found" != "$(expected_files)" ]; then
    diff <(expected_files) <(echo "$found") || true
    fail "not the expected files under $prefix"
  fi
}

# Fails unless each installed manual page reads cleanly.
expect_clean_pages() {
  local prefix=$1 checker=$2
  "$checker" "$prefix/share/man/man1/deltarun.1.gz" || exit 1
  "$checker" "$prefix/share/man/man1/deltabuild.1.gz" "$prefix/bin/deltabuild" || exit 1
  "$checker" "$prefix/share/man/man8/replace.8.gz" || exit 1
}

# Runs the installed programs in the scratch folder WORK: each answers, and
# the installed deltabuild finds the installed deltarun by itself and makes
# a patch that works.
expect_working_programs() {
  local prefix=$1 work=$2 status

  [ "$("$prefix/bin/deltabuild" --version)" = "deltabuild 1.0 (patch format 1.50)" ] || fail "deltabuild --version"
  status=0
  "$prefix/bin/deltarun" -? >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "deltarun -? ended with $status"
  [ ! -s "$work/out" ] || fail "deltarun -? wrote to standard output"
  grep -q "^Use -V switch" "$work/err" || fail "deltarun -? shows no usage"
  [ "$("$prefix/sbin/replace" | head -c 6)" = "Usage:" ] || fail "replace shows no usage"

  mkdir "$work/old" "$work/new" "$work/run"
  head -c 30000 "$prefix/bin/deltabuild" >"$work/old/app.bin"
  { head -c 12000 "$work/old/app.bin"; echo "version 1.1"; tail -c +12001 "$work/old/app.bin"; } >"$work/new/app.bin"
  cp "$work/old/app.bin" "$work/run/"
  "$prefix/bin/deltabuild" -q -o "$work/update.run" "$work/old/app.bin" "$work/new/app.bin" ||
    fail "the installed deltabuild made no patch"
  status=0
  (cd "$work/run" && ../update.run >log 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "the patch ended with $status: $(cat "$work/run/log")"
  cmp "$work/run/app.bin" "$work/new/app.bin" || fail "the patch did not make the NEW file"
  grep -qx "Working: 0% |###########| 100%" "$work/run/log" || fail "no meter line in: $(cat "$work/run/log")"
}
