#!/bin/sh
# The patch program for Windows is at most 64 KiB and imports nothing but
# DLLs that every Windows has. Usage: check_windows_stub.sh OBJDUMP deltarun.exe
objdump=$1 stub=$2
size=$(stat -c %s "$stub") || exit 1
if [ "$size" -gt 65536 ]; then
  echo "$stub: $size bytes, more than 64 KiB"
  exit 1
fi
dlls=$("$objdump" -p "$stub" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
echo "$stub: $size bytes; imports: $dlls"
for dll in $dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "$stub imports $dll, which is not part of every Windows"; exit 1 ;;
  esac
done
