#!/usr/bin/env bash
# The plug-ins an editor loads into its own process, the MLT filter and the frei0r
# plug-in, reach neither OpenCV nor the tracker: OpenCV is not among the libraries they
# load, and neither its code nor the tracker's is linked in.
# Usage: no_opencv.sh MLT_MODULE FREI0R_PLUGIN SCRATCH [CASE]
set -u
mlt_module=$1
frei0r_plugin=$2
dir=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# No OpenCV among what the library loads, nor OpenCV's or the tracker's code in it.
check() {
  local library=$1 loads symbols
  [ -f "$library" ] || { fail "$library is missing"; return; }
  loads=$(ldd "$library" 2>&1) || { fail "ldd $library: $loads"; return; }
  grep -i opencv <<<"$loads" && fail "$library loads OpenCV"
  symbols=$(nm -C "$library" 2>&1) || { fail "nm $library: $symbols"; return; }
  grep -E ' (cv::|tools::Tracker|tools::TrackFrames)' <<<"$symbols" | head -3 | grep . &&
    fail "$library holds OpenCV's or the tracker's code"
}

case_mlt_filter() { check "$mlt_module"; }
case_frei0r_plugin() { check "$frei0r_plugin"; }

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:4}"
