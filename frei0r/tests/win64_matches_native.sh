#!/usr/bin/env bash
# tolvane.dll, loaded under 64-bit Wine as a frei0r host loads it, gives the native
# tolvane.so's description and frames byte for byte; it exports frei0r's entry points
# only and imports nothing but the system's DLLs.
# Usage: win64_matches_native.sh EMULATOR LOADER_EXE DLL NATIVE_LOADER NATIVE_SO OBJDUMP SCRATCH [CASE]
set -u
emulator=$1
loader=$2
dll=$3
native_loader=$4
native_so=$5
objdump=$6
dir=$7
[ -x "$native_loader" ] && [ -f "$native_so" ] ||
  { echo "no native loader or plug-in under $(dirname "$native_loader") (build the native preset first)"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

setup() {
cp "$dll" tolvane.dll && cp "$loader" frei0r-loader.exe || exit 1
}

# The description and the frames, byte for byte.
case_frames() {
"$native_loader" "$native_so" native.bin native.csv || fail "native loader: exit status $?"
"$emulator" frei0r-loader.exe tolvane.dll win64.bin win64.csv || fail "win64 loader: exit status $?"
cmp -s native.bin.txt win64.bin.txt ||
  fail "the descriptions differ: $(diff native.bin.txt win64.bin.txt | head -5)"
[ -s native.bin ] || fail "no frames rendered"
cmp native.bin win64.bin || fail "the frames differ"
}

# A 64-bit DLL exporting frei0r's entry points only, importing system DLLs only.
case_dll_tables() {
"$objdump" -p tolvane.dll > headers.txt || fail "objdump: exit status $?"
grep -q 'Magic.*20b' headers.txt || fail "not a 64-bit (PE32+) DLL"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' headers.txt | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
for name in $imports; do
  case $name in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | SHLWAPI.DLL | MSVCRT.DLL) ;;
    *) fail "imports $name (the runtime should be linked in)" ;;
  esac
done
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' headers.txt |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
expected="f0r_construct f0r_deinit f0r_destruct f0r_get_param_info f0r_get_param_value f0r_get_plugin_info f0r_init f0r_set_param_value f0r_update "
[ "$exports" = "$expected" ] || fail "exports '$exports', not frei0r's entry points"
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:8}"
