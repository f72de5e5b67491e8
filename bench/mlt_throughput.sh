#!/usr/bin/env bash
# Frames per second of melt rendering a 1080p project to a null consumer, as the editors'
# render and playback pull frames: without the filter, with it in the warp view and in the
# range-check view (the largest rectangle the trackbars allow), side by side in one
# hyperfine run; whole-process wall time, medians, and the ratio of each to the project
# without the filter. The clip is 4:2:0 H.264 (ffmpeg's mpeg4 where it has no x264),
# decoded by MLT to its 4:2:2, which the filter works on. The load average is printed
# before and after. Needs the native build (build/native). With a second build (another
# version of the filter, built the same way), both views are also timed with its filter in
# the same hyperfine run, side by side.
#
#   bench/mlt_throughput.sh [BUILD [OTHER_BUILD]]   (default build/native)
# Then paired rounds: the project without the filter and with it in both views back to
# back, so that each round's three meet the same load, and the median of the rounds'
# ratios, whole process and per frame (less the time melt takes to start and render one
# frame, measured the same way).
#
# Environment: BENCH_RUNS (default 7), BENCH_FRAMES (default 250), BENCH_PAIRS (paired
# rounds, default 15; 0: none), BENCH_DIR (the clip, kept between runs).
set -euo pipefail

build=${1:-build/native}
module=$(readlink -f "$build/mlt/modules/libmlttolvane.so")
[ -f "$module" ] || { echo "mlt_throughput: build $build first (make build-native)" >&2; exit 1; }
for program in hyperfine ffmpeg melt pkg-config; do
  command -v "$program" > /dev/null || { echo "mlt_throughput: $program is missing (scripts/bootstrap)" >&2; exit 1; }
done
runs=${BENCH_RUNS:-7}
frames=${BENCH_FRAMES:-250}
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/tolvane-bench}/mlt
mkdir -p "$dir"
load() { uptime | sed 's/.*load average: //'; }

other=""
if [ -n "${2:-}" ]; then
  other=$(readlink -f "$2/mlt/modules/libmlttolvane.so")
  [ -f "$other" ] || { echo "mlt_throughput: $2 has no MLT filter built" >&2; exit 1; }
fi

# MLT's modules with a build's filter in place of an installed one.
repository_with() {
  rm -rf "$1" && mkdir -p "$1"
  for m in "$(pkg-config --variable=moduledir mlt-framework-7)"/*.so; do
    [ "$(basename "$m")" = libmlttolvane.so ] || ln -s "$m" "$1/"
  done
  ln -s "$2" "$1/libmlttolvane.so"
}
repository=$dir/repository
repository_with "$repository" "$module"

clip=$dir/clip1080-$frames.mp4
if [ ! -f "$clip" ]; then
  codec=(-c:v libx264 -preset veryfast -crf 20)
  ffmpeg -hide_banner -encoders 2> /dev/null | grep -q libx264 || codec=(-c:v mpeg4 -q:v 3)
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=25" \
    -frames:v "$frames" -pix_fmt yuv420p "${codec[@]}" "$clip"
fi
cat > "$dir/profile" <<PROFILE
description=HD 1080p 25 fps
frame_rate_num=25
frame_rate_den=1
width=1920
height=1080
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=16
display_aspect_den=9
colorspace=709
PROFILE

melt="env MLT_REPOSITORY=$repository melt -quiet -profile $dir/profile $clip"
consumer="-consumer null real_time=-1 terminate_on_pause=1"
rect="rect='340 235 600 250'"
commands=(-n "without the filter" "$melt $consumer"
  -n "warp view" "$melt -filter tolvane $rect range-check=0 $consumer"
  -n "range-check view" "$melt -filter tolvane $rect range-check=1 $consumer")
if [ -n "$other" ]; then
  repository_with "$dir/other-repository" "$other"
  melt_other="env MLT_REPOSITORY=$dir/other-repository melt -quiet -profile $dir/profile $clip"
  commands+=(-n "warp view, $2" "$melt_other -filter tolvane $rect range-check=0 $consumer"
    -n "range-check view, $2" "$melt_other -filter tolvane $rect range-check=1 $consumer")
fi
echo "machine: $(nproc) cores; $(melt --version 2>&1 | head -1); $(hyperfine --version)"
echo "load before: $(load)"
hyperfine --warmup 1 --runs "$runs" --export-json "$dir/result.json" --style basic \
  "${commands[@]}" > "$dir/hyperfine.txt"
echo "load after: $(load)"
python3 - "$dir/result.json" "$frames" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
frames = int(sys.argv[2])
base = results[0]["median"]
for r in results:
    print(f'{r["command"]:>32}: {frames / r["median"]:6.1f} fps (median {r["median"]:.3f} s), '
          f'{base / r["median"]:.2f} x the project without the filter')
PY

pairs=${BENCH_PAIRS:-15}
if [ "$pairs" -gt 0 ]; then
  wall() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  }
  run() { env MLT_REPOSITORY="$repository" melt -quiet -profile "$dir/profile" "$clip" "$@" \
    -consumer null real_time=-1 terminate_on_pause=1; }
  views=(-filter tolvane "rect=340 235 600 250")
  before=$(load)
  rounds=()
  for _ in $(seq "$pairs"); do
    rounds+=("$(wall run) $(wall run "${views[@]}" range-check=0) $(wall run "${views[@]}" range-check=1) \
$(wall run out=0) $(wall run out=0 "${views[@]}" range-check=0)")
  done
  echo
  echo "paired rounds (load before: $before; after: $(load)):"
  printf '%s\n' "${rounds[@]}" | python3 -c '
import statistics, sys
rows = [list(map(int, line.split())) for line in sys.stdin if line.strip()]
for name, i in (("warp view", 1), ("range-check view", 2)):
    whole = [r[0] / r[i] for r in rows]
    # the start and the first frame, without the filter and with it
    frame = [(r[0] - r[3]) / (r[i] - r[4]) for r in rows]
    print(f"{name:>32}: {statistics.median(whole):.3f} x the project without the filter, "
          f"{statistics.median(frame):.3f} x per frame after the first "
          f"(rounds {min(whole):.3f} to {max(whole):.3f})")
'
fi
