#!/bin/sh
# Runs a Windows program under wine in the build's own wine prefix, made on
# first use (about 12 s). Usage: wine_run.sh WINE PREFIX PROGRAM.exe [ARGS...]
# The exit status is the program's.
wine=$1 prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and wine would offer
# to install them while it makes the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
exec "$wine" "$@"
