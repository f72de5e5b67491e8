#!/usr/bin/env bash
# The release archive as a Windows user unpacks it: the plug-in, tolvane.exe beside it
# (importing system DLLs alone, and working from the unpacked folder, under a Japanese
# name, with the Tolvane.auf beside it), the frei0r plug-in, the sample and the readme in
# UTF-8 with a byte-order mark and CR LF line ends, telling how to use tolvane.exe.
# Usage: release_test.sh EMULATOR CMAKE OBJDUMP ARCHIVE_ARGS_FILE NATIVE_TOLVANE SCRATCH [CASE]
set -u
emulator=$1
cmake=$2
objdump=$3
pack=$4
native=$5
dir=$6
[ -x "$native" ] || { echo "no native tool at $native (build the native preset first)"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mapfile -t args < "$pack"
dll=$(printf '%s\n' "${args[@]}" | sed -n 's/^-DTOLVANE_FREI0R_DLL=//p')
[ -f "$dll" ] || { echo "no 64-bit frei0r plug-in at $dll (build the win64 preset first)"; exit 77; }
release=$(cd "$(dirname "$0")/../../cmake" && pwd)/Release.cmake

# The archive packed, and unpacked into a folder with a Japanese name.
setup() {
zip=$case_dir/Tolvane.zip
"$cmake" "${args[@]}" -DTOLVANE_VERSION=0.0.0 -DTOLVANE_ARCHIVE="$zip" -P "$release" > pack.txt 2>&1 ||
  { cat pack.txt; exit 1; }
folder="$case_dir/配布 テスト"
mkdir -p "$folder" && unzip -q "$zip" -d "$folder" || exit 1
}

# What the archive holds.
case_contents() {
files=$(unzip -Z1 "$zip" | grep -v '/$' | grep -v '/frei0r/editors/' | sort)
expected="Tolvane-0.0.0/LICENSE.txt
Tolvane-0.0.0/Tolvane.auf
Tolvane-0.0.0/frei0r/tolvane.dll
Tolvane-0.0.0/readme.txt
Tolvane-0.0.0/sample_Qrnsequence.csv
Tolvane-0.0.0/tolvane.exe"
[ "$files" = "$expected" ] || fail "the archive holds"$'\n'"$files"
}

# Unpacked into a folder with a Japanese name, tolvane.exe loads the Tolvane.auf beside it
# and says what the native tool says.
case_unpacked_tool() {
exe="$folder/Tolvane-0.0.0/tolvane.exe"
imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | paste -sd ' ')
for import in $imports; do
  case $import in
  kernel32.dll | user32.dll | msvcrt.dll | ole32.dll | shell32.dll | mfplat.dll | mfreadwrite.dll) ;;
  *) fail "tolvane.exe imports $import" ;;
  esac
done
"$emulator" "$exe" info > info.txt 2>&1 || fail "tolvane.exe info: $(cat info.txt)"
"$native" info > native-info.txt
[ "$(tr -d '\r' < info.txt)" = "$(cat native-info.txt)" ] || fail "tolvane.exe info says: $(cat info.txt)"
rm -f info.txt native-info.txt
(cd "$folder/Tolvane-0.0.0" && "$emulator" ./tolvane.exe sequence sample_Qrnsequence.csv) > list.txt 2>&1 ||
  fail "tolvane.exe sequence: $(cat list.txt)"
(cd "$folder/Tolvane-0.0.0" && "$native" sequence sample_Qrnsequence.csv) > native-list.txt
[ "$(tr -d '\r' < list.txt)" = "$(cat native-list.txt)" ] || fail "tolvane.exe sequence says: $(cat list.txt)"
rm -f list.txt native-list.txt
}

# The readme: UTF-8 with a byte-order mark, CR LF line ends, and what it must tell.
case_readme() {
readme="$folder/Tolvane-0.0.0/readme.txt"
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "the readme has no byte-order mark"
iconv -f UTF-8 -t UTF-8 "$readme" > /dev/null 2>&1 || fail "the readme is not UTF-8"
[ "$(tr -d '\r' < "$readme" | wc -l)" = "$(grep -c $'\r$' "$readme")" ] || fail "the readme has lines without CR LF"
for text in tolvane.exe "sequence track" 打込みLoad "*打込みシーケンスに従う" frei0r-params \
  "Media Foundation"; do
  grep -qF -- "$text" "$readme" || fail "the readme does not name $text"
done
# The frei0r plug-in's parameters, numbered in the plug-in's order, in both languages.
order=$(grep -E '^ +[0-9]+ [a-z-]+ ' "$readme" | awk '{print $1 $2}' | paste -sd ' ')
one="1start-x 2start-y 3width 4height 5apex-x 6apex-y 7range-check 8spherical 9sequence 10frame-rate"
[ "$order" = "$one $one" ] || fail "the readme's frei0r parameters: $order"
}

. "$(dirname "$0")/../support/cases.sh"
run_cases "$dir" "${@:7}"
