#!/usr/bin/env bash
# The README's per-user install: `cmake --install` into ~/.local puts the tolvane tool in
# ~/.local/bin and a stripped plug-in in ~/.local/lib/frei0r-1; linked into
# ~/.frei0r-1/lib, ffmpeg finds it there without FREI0R_PATH. The editors' descriptions of
# the frei0r plug-in (for Windows) are not installed.
# Usage: install_test.sh CMAKE BUILD_DIR SCRATCH [PRELOAD [CASE]]
set -u
cmake=$1
build=$2
dir=$3
preload=${4:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

setup() {
mkdir -p home || exit 1
export HOME=$case_dir/home
"$cmake" --install "$build" --prefix "$HOME/.local" > install.txt || { cat install.txt; exit 1; }
tool=$HOME/.local/bin/tolvane
plugin=$HOME/.local/lib/frei0r-1/tolvane.so
}

# The tool and a stripped plug-in where the README says.
case_installed() {
[ -x "$tool" ] || fail "no tool at $tool"
[ -f "$plugin" ] || fail "no plug-in at $plugin"
"$tool" info | grep -q '^name: Zelvar用$' || fail "the installed tool does not run: $("$tool" info 2>&1)"
sections=$(readelf -S -W "$plugin" | grep -Eo '\.(symtab|debug_[a-z]+)' | sort -u | tr '\n' ' ')
[ -z "$sections" ] || fail "the installed plug-in is not stripped: $sections"
size=$(stat -c %s "$plugin")
[ "$size" -lt "$(stat -c %s "$build/frei0r/plugins/tolvane.so")" ] ||
  fail "the installed plug-in ($size bytes) is no smaller than the built one"

# The frei0r plug-in's descriptions for the editors are for Windows only (the release
# archive): here the MLT filter's are installed.
found=$(find "$HOME/.local" -name frei0r_tolvane.xml -o -name tolvane_frei0r)
[ -z "$found" ] || fail "the Windows editors' descriptions are installed: $found"
# Kdenlive lists one Tolvane: the frei0r plug-in is hidden by a description of its own.
hidden=$HOME/.local/share/kdenlive/effects/frei0r_tolvane_hidden.xml
grep -q '<effect tag="frei0r.tolvane" id="frei0r.tolvane" type="hidden">' "$hidden" ||
  fail "no hidden Kdenlive description of frei0r.tolvane at $hidden"
}

# Linked into ~/.frei0r-1/lib, ffmpeg finds the plug-in there without FREI0R_PATH.
case_ffmpeg_finds_it() {
mkdir -p "$HOME/.frei0r-1/lib" && ln -sf "$plugin" "$HOME/.frei0r-1/lib/" || exit 1
environment=(env -u FREI0R_PATH "HOME=$HOME")
[ -z "$preload" ] || environment+=("LD_PRELOAD=$preload" "ASAN_OPTIONS=detect_leaks=0")
"${environment[@]}" ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48 -frames:v 1 \
  -vf frei0r=tolvane -f null - 2> ffmpeg.err ||
  fail "ffmpeg does not find the plug-in in ~/.frei0r-1/lib: $(cat ffmpeg.err)"
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:5}"
