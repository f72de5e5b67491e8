#!/usr/bin/env bash
# Tracking on real footage: our tracker beside OpenCV's CSRT (Kdenlive's Motion Tracker)
# and KCF on clips seen through a window moving along known paths over opencv-doc's
# vtest.avi (track_accuracy: per case, frames within 10 px, frames more than 20 px off
# while claimed, size error, frames not claimed, fps of the tracking alone), then the
# whole-process wall time of `tolvane sequence track` on the 120-frame 480x360 zoom clip
# (hyperfine, a warm-up and 5 runs, median). The clip stays in /tmp/tolvane-bench.
# Usage: bench/track.sh BUILD_DIR   (default build/native)
set -euo pipefail
build=${1:-build/native}
tool=$build/tools/tolvane
dir=/tmp/tolvane-bench
mkdir -p "$dir"
clip=$dir/track-zoom.y4m
out=/dev/shm/tolvane-track-bench
mkdir -p "$out"
"$build/bench/track/track_accuracy" --clip "$clip" | tee "$dir/track-accuracy.txt"
read -r _ x y w h < <(grep '^box:' "$dir/track-accuracy.txt")
track="$tool sequence track $clip -o $out/track.csv --start-x $x --start-y $y --width $w --height $h"
$track
csv=$dir/track-hyperfine.csv
hyperfine --warmup 1 --runs 5 --export-csv "$csv" -n "sequence track" "$track"
# command,mean,stddev,median,user,system,min,max
awk -F, '$1 == "sequence track" { printf "| 120 frames 480x360, whole command | %.3f s | %.0f frames/s |\n", $4, 120 / $4 }' "$csv"
rm -rf "$out"
