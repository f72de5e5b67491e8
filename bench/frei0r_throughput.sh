#!/usr/bin/env bash
# Frames per second of ffmpeg with the frei0r plug-in beside what every frei0r filter
# pays anyway, the RGBA round trip (-vf format=rgba alone), and ffmpeg's own whole-frame
# radial remap (lenscorrection, with its default threads and with one), side by side in
# one hyperfine run per frame size: 300 frames (60 at 3840x2160) of 4:2:0 testsrc2 as
# raw video, whole-process wall time, medians. The load average is printed before and
# after each run. Needs the native build (build/native).
#
#   bench/frei0r_throughput.sh [BUILD]   (default build/native)
# Environment: BENCH_RUNS (default 7), BENCH_SIZES (default "1280x720 1920x1080
# 3840x2160"), BENCH_FRAMES, BENCH_FRAMES_2160, BENCH_DIR (the clips, kept between runs).
set -euo pipefail

build=${1:-build/native}
plugins=$(readlink -f "$build/frei0r/plugins")
tool=$build/tools/tolvane
[ -f "$plugins/tolvane.so" ] && [ -x "$tool" ] || {
  echo "frei0r_throughput: build $build first (make build-native)" >&2
  exit 1
}
for program in hyperfine ffmpeg python3; do
  command -v "$program" > /dev/null || { echo "frei0r_throughput: $program is missing (scripts/bootstrap)" >&2; exit 1; }
done
runs=${BENCH_RUNS:-7}
sizes=${BENCH_SIZES:-1280x720 1920x1080 3840x2160}
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/tolvane-bench}
mkdir -p "$dir"
frames_of() {
  if [ "$1" = 3840x2160 ]; then echo "${BENCH_FRAMES_2160:-${BENCH_FRAMES:-60}}"; else echo "${BENCH_FRAMES:-300}"; fi
}
load() { uptime | sed 's/.*load average: //'; }

# The largest rectangle the trackbars allow, as in bench/throughput.sh.
warp=$("$tool" frei0r-params --range-check off --start-x 340 --start-y 235 --width 600 \
  --height 250)
check=$("$tool" frei0r-params)
lens="lenscorrection=k1=0.5:k2=0.5"
export FREI0R_PATH=$plugins
echo "machine: $(nproc) cores; $(ffmpeg -version | head -1); $(hyperfine --version)"
echo "each median over $runs runs after a warm-up; ratios to the other commands of the same run"
rows=()
for size in $sizes; do
  frames=$(frames_of "$size")
  clip=$dir/testsrc2-$size-$frames.nut
  if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25" \
      -frames:v "$frames" -pix_fmt yuv420p -c:v rawvideo "$clip.part.nut"
    mv "$clip.part.nut" "$clip"
  fi
  run="ffmpeg -nostdin -loglevel error -i $clip"
  before=$(load)
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$dir/frei0r-$size.json" \
    -n "frei0r tolvane, warp view 600x250" "$run -vf 'frei0r=filter_name=tolvane:filter_params=$warp' -f null -" \
    -n "frei0r tolvane, range-check view" "$run -vf 'frei0r=filter_name=tolvane:filter_params=$check' -f null -" \
    -n "format=rgba alone" "$run -vf format=rgba -f null -" \
    -n "lenscorrection (default threads)" "$run -vf $lens -f null -" \
    -n "lenscorrection, -filter_threads 1" "$run -filter_threads 1 -vf $lens -f null -" \
    -n "null" "$run -vf null -f null -" > "$dir/frei0r-hyperfine-$size.txt"
  after=$(load)
  echo
  echo "### $size, $frames frames (load average before: $before; after: $after)"
  echo
  python3 - "$dir/frei0r-$size.json" "$frames" "$size" "$dir/frei0r-row-$size.txt" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
frames, size = int(sys.argv[2]), sys.argv[3]
rgba = results["format=rgba alone"]
lens = results["lenscorrection (default threads)"]
print("| command | median s | frames/s | × the fps of format=rgba | × the fps of lenscorrection |")
print("|---|---|---|---|---|")
for name, median in results.items():
    print(f"| {name} | {median:.3f} | {frames / median:.0f} | {rgba / median:.2f} | {lens / median:.2f} |")
warp = results["frei0r tolvane, warp view 600x250"]
target = " (target >= 0.8)" if size != "3840x2160" else ""
print(f"| ffmpeg -vf frei0r=tolvane, warp view, {size} | {frames / warp:.0f} | "
      f"{rgba / warp:.2f} x the fps of format=rgba alone{target} | format=rgba {frames / rgba:.0f} fps; "
      f"threaded lenscorrection {frames / lens:.0f} fps |", file=open(sys.argv[4], "w"))
PY
  rows+=("$(cat "$dir/frei0r-row-$size.txt")")
done
echo
echo "### The frei0r plug-in's warp view against its floor"
echo
echo "| host, warp view | frames/s | ratio | peers in the same run |"
echo "|---|---|---|---|"
for line in "${rows[@]}"; do echo "$line"; done
