#!/usr/bin/env bash
# Tracking beside rendering: the trackers' accuracy table (track_accuracy), then the
# whole-process wall time of `tolvane sequence track` on the 200-frame 1280x720 clip it
# writes, beside `tolvane render --threads 1` following the written sequence on the same
# clip (hyperfine, a warm-up and 5 runs, medians). The clip stays in /tmp/tolvane-bench.
# Usage: bench/track.sh BUILD_DIR   (default build/native)
set -euo pipefail
build=${1:-build/native}
tool=$build/tools/tolvane
dir=/tmp/tolvane-bench
mkdir -p "$dir"
clip=$dir/track-720p.y4m
out=/dev/shm/tolvane-track-bench
mkdir -p "$out"
"$build/bench/track/track_accuracy" --clip "$clip" | tee "$dir/track-accuracy.txt"
read -r _ x y w h < <(grep '^box:' "$dir/track-accuracy.txt")
track="$tool sequence track $clip -o $out/track.csv --start-x $x --start-y $y --width $w --height $h"
$track
render="$tool render $clip -o $out/render.y4m --threads 1 --range-check off --sequence $out/track.csv"
csv=$dir/track-hyperfine.csv
hyperfine --warmup 1 --runs 5 --export-csv "$csv" \
  -n "sequence track" "$track" -n "render --threads 1" "$render"
# command,mean,stddev,median,user,system,min,max
median() { awk -F, -v name="$1" '$1 == name { print $4 }' "$csv"; }
awk -v track="$(median "sequence track")" -v render="$(median "render --threads 1")" 'BEGIN {
  print "| 200 frames 1280x720 | median s | frames/s |"
  print "|---|---|---|"
  printf "| tolvane sequence track | %.3f | %.0f |\n", track, 200 / track
  printf "| tolvane render --threads 1 | %.3f | %.0f |\n", render, 200 / render
  printf "tracking takes %.2f x the render'"'"'s wall time\n", track / render
}'
rm -rf "$out"
