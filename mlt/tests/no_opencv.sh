#!/bin/bash
# The plug-ins an editor loads into its own process (the MLT module, the frei0r plug-in)
# reach neither OpenCV nor the tracker: not among the libraries they load, not linked in.
# Usage: no_opencv.sh LIBRARY...
set -u
failures=0
for library in "$@"; do
  if [ ! -f "$library" ]; then
    echo "FAIL: $library is missing"
    failures=$((failures + 1))
    continue
  fi
  loads=$(ldd "$library" 2>&1) || { echo "FAIL: ldd $library: $loads"; failures=$((failures + 1)); continue; }
  if grep -i opencv <<<"$loads"; then
    echo "FAIL: $library loads OpenCV"
    failures=$((failures + 1))
  fi
  symbols=$(nm -C "$library" 2>&1) || { echo "FAIL: nm $library: $symbols"; failures=$((failures + 1)); continue; }
  if grep -E ' (cv::|tools::Tracker|tools::TrackFrames)' <<<"$symbols" | head -3 | grep .; then
    echo "FAIL: $library holds OpenCV's or the tracker's code"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
