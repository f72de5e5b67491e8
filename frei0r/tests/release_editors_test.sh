#!/usr/bin/env bash
# The release archive's editors' descriptions: cmake/Release.cmake packs, under
# frei0r/editors/, exactly the frei0r plug-in's descriptions for Kdenlive and Shotcut
# (none of the MLT filter's), byte for byte; and its readme says where each goes. The
# archive is packed natively from stand-ins (a native strip, the native plug-in), as the
# dist target packs it from the Windows builds.
# Usage: release_editors_test.sh CMAKE SOURCE PLUGIN SCRATCH [CASE]
set -u
cmake=$1
source=$2
plugin=$3
dir=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

setup() {
listing=$("$cmake" -DTOLVANE_SOURCE="$source" -P "$source/cmake/EditorDescriptions.cmake" 2>&1) ||
  { echo "$listing"; exit 1; }
editors=$(echo "$listing" | sed 's| -> .*||; s|^|'"$source"'/|' | paste -sd ';')
"$cmake" -DTOLVANE_MODULE="$plugin" -DTOLVANE_TOOL="$plugin" -DTOLVANE_STRIP=strip -DTOLVANE_SOURCE="$source" \
  -DTOLVANE_VERSION=0.0.0 -DTOLVANE_ARCHIVE="$case_dir/Tolvane-0.0.0.zip" \
  -DTOLVANE_FREI0R_DLL="$plugin" -DTOLVANE_STRIP64=strip "-DTOLVANE_EDITORS=$editors" \
  -P "$source/cmake/Release.cmake" > pack.txt 2>&1 || { cat pack.txt; exit 1; }
}

# Exactly the frei0r plug-in's descriptions, byte for byte.
case_descriptions() {
expected="Tolvane-0.0.0/frei0r/editors/kdenlive/frei0r_tolvane.xml
Tolvane-0.0.0/frei0r/editors/shotcut/tolvane_frei0r/meta.qml
Tolvane-0.0.0/frei0r/editors/shotcut/tolvane_frei0r/ui.qml
Tolvane-0.0.0/frei0r/editors/shotcut/tolvane_frei0r/units.js
Tolvane-0.0.0/frei0r/editors/shotcut/tolvane_frei0r/vui.qml"
packed=$(unzip -Z1 Tolvane-0.0.0.zip | grep '/editors/' | grep -v '/$' | sort)
[ "$packed" = "$expected" ] || fail "the archive's descriptions are"$'\n'"$packed"
for entry in $packed; do
  from=$source/frei0r/${entry#Tolvane-0.0.0/frei0r/editors/}
  unzip -p Tolvane-0.0.0.zip "$entry" | cmp -s - "$from" || fail "$entry is not $from"
done
}

# The readme names the folders Kdenlive and Shotcut read on Windows.
case_readme() {
readme=$(unzip -p Tolvane-0.0.0.zip Tolvane-0.0.0/readme.txt | sed "1s/^\xef\xbb\xbf//")
for folder in '%APPDATA%\kdenlive\effects' 'share\shotcut\qml\filters' \
  'frei0r\editors\kdenlive\frei0r_tolvane.xml' 'frei0r\editors\shotcut\tolvane_frei0r'; do
  grep -qF "$folder" <<< "$readme" || fail "the readme does not name $folder"
done
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:5}"
