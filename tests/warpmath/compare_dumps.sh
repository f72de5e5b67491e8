#!/bin/sh
# Compares the output of the native build's warpmath_dump with the Windows build's,
# run under Wine, byte for byte.
#
#   compare_dumps.sh NATIVE_DUMP EMULATOR... WINDOWS_DUMP
#
# Exits 77 (a skip for CTest) when the native program has not been built.
set -eu

native=$1
shift
if [ ! -x "$native" ]; then
  echo "skipped: no native warpmath_dump at $native"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$native" "$work/native.txt"
# A name relative to the working folder: Wine maps it, whatever the drive letters.
cd "$work"
"$@" windows.txt
if cmp -s native.txt windows.txt; then
  echo "same bits: $(grep -c ' total ' native.txt) function forms, $(wc -l <native.txt) blocks"
  exit 0
fi
echo "the Windows build's results differ from the native build's:"
diff native.txt windows.txt | head -n 20
exit 1
