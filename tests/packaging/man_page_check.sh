#!/usr/bin/env bash
# Checks a manual page as a reader gets it: groff formats it without a
# warning, and it has the sections every page of ours carries. Given a
# program, also checks that each long option its --help names heads an entry
# of the page's list of options.
# Usage: man_page_check.sh PAGE [PROGRAM]
set -euo pipefail
page=$1
program=${2:-}

messages=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || {
  echo "$page: man failed: $messages"
  exit 1
}
if [ -n "$messages" ]; then
  echo "$page: groff warns:"
  echo "$messages"
  exit 1
fi

# Not on a terminal, man gives plain text without overstrikes.
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
faults=0
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
  if ! grep -qx "$section" <<<"$text"; then
    echo "$page: no $section section"
    faults=1
  fi
done
if [ -n "$program" ]; then
  for option in $("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    if ! grep -Eq -- "^ +(-[a-zA-Z?], )?$option( |\$)" <<<"$text"; then
      echo "$page: $option from '$(basename "$program") --help' is missing"
      faults=1
    fi
  done
fi
exit $faults
