#!/usr/bin/env bash
# Whole-process throughput of `tolvane render` beside ffmpeg, side by side in one
# hyperfine run per frame size: 300 frames (60 at 3840x2160) of 4:2:0 testsrc2 read from a file and
# written to a file (in memory, under /dev/shm, where there is one), in warp view with the largest rectangle and
# in range-check view with the defaults, with one thread and with the default; against
# ffmpeg -vf null (the pipe's own cost) and lenscorrection, a whole-frame radial remap,
# with its default threads and with one. Prints medians, frames per second and ratios,
# then the peak memory of `tolvane render` (/usr/bin/time -v), the table of the warp view
# against its targets, and last, at 1280x720, paired rounds: the warp render and
# lenscorrection back to back, with the default threads and with one, so that both meet
# the same load on a shared machine, and the median of the rounds' ratios. The machine's
# load average is printed before and after each run.
#
# Usage: bench/throughput.sh TOLVANE
# Environment: BENCH_RUNS (default 7), BENCH_PAIRS (paired rounds, default 15; 0: none),
# BENCH_FRAMES (default 300; 60 at 3840x2160, or
# BENCH_FRAMES_2160), BENCH_SIZES (default "1280x720 1920x1080 3840x2160"), BENCH_DIR
# (the clips, kept between runs; default
# ${TMPDIR:-/tmp}/tolvane-bench), BENCH_OUT (the outputs, removed at the end; default a
# folder under /dev/shm, else under BENCH_DIR).
set -euo pipefail
tool=$(readlink -f "$1")
runs=${BENCH_RUNS:-7}
sizes=${BENCH_SIZES:-1280x720 1920x1080 3840x2160}
# Frames of a clip of the size: fewer of the largest, whose clip would not fit otherwise.
frames_of() {
  if [ "$1" = 3840x2160 ]; then echo "${BENCH_FRAMES_2160:-${BENCH_FRAMES:-60}}"; else echo "${BENCH_FRAMES:-300}"; fi
}
load() { uptime | sed 's/.*load average: //'; }
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/tolvane-bench}
for program in hyperfine ffmpeg /usr/bin/time; do
  command -v "$program" > /dev/null || { echo "throughput: $program is missing (scripts/bootstrap)" >&2; exit 1; }
done
mkdir -p "$dir"
if [ -n "${BENCH_OUT:-}" ]; then
  out=$BENCH_OUT
elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
  out=/dev/shm/tolvane-bench-$$
else
  out=$dir/out-$$
fi
mkdir -p "$out"
trap 'rm -f "$out"/tolvane.y4m "$out"/ffmpeg.y4m "$out"/wall; rmdir "$out" 2> /dev/null || true' EXIT
to="-o $out/tolvane.y4m"
ff="-f yuv4mpegpipe -y $out/ffmpeg.y4m"

# The largest rectangle the trackbars allow inside a 1280x720 frame, centred.
warp="--range-check off --start-x 340 --start-y 235 --width 600 --height 250"
lens="lenscorrection=k1=0.5:k2=0.5"

echo "machine: $(nproc) cores; load average before: $(load)"
echo "tolvane: $tool; $(ffmpeg -version | head -1); $(hyperfine --version)"
echo "each median over $runs runs after a warm-up; ratios to the other commands of the same run;"
echo "outputs written to $out"

summary=()
table=()
for size in $sizes; do
  frames=$(frames_of "$size")
  clip=$dir/testsrc2-$size-$frames.y4m
  if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
      -pix_fmt yuv420p -f yuv4mpegpipe "$clip.part"
    mv "$clip.part" "$clip"
  fi
  csv=$dir/results-$size.csv
  before=$(load)
  hyperfine --style basic --warmup 1 --runs "$runs" --export-csv "$csv" \
    -n "tolvane warp (1 thread)" "$tool render $clip $to --threads 1 $warp" \
    -n "tolvane warp (default threads)" "$tool render $clip $to $warp" \
    -n "tolvane range check (1 thread)" "$tool render $clip $to --threads 1" \
    -n "tolvane range check (default threads)" "$tool render $clip $to" \
    -n "ffmpeg -vf null" "ffmpeg -nostdin -v error -i $clip -vf null $ff" \
    -n "ffmpeg lenscorrection (default threads)" "ffmpeg -nostdin -v error -i $clip -vf $lens $ff" \
    -n "ffmpeg lenscorrection (1 thread)" \
    "ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i $clip -vf $lens $ff" \
    > "$dir/hyperfine-$size.txt"
  # command,mean,stddev,median,user,system,min,max
  median() { awk -F, -v name="$1" '$1 == name { print $4 }' "$csv"; }
  null=$(median "ffmpeg -vf null")
  lensN=$(median "ffmpeg lenscorrection (default threads)")
  lens1=$(median "ffmpeg lenscorrection (1 thread)")
  echo
  echo "### $size 4:2:0, $frames frames (load average before: $before; after: $(load))"
  echo
  echo "| command | median wall s | frames/s | × ffmpeg -vf null | × lenscorrection, default threads | × lenscorrection, 1 thread |"
  echo "|---|---|---|---|---|---|"
  awk -F, -v frames="$frames" -v null="$null" -v n="$lensN" -v one="$lens1" 'NR > 1 {
    printf "| %s | %.3f | %.0f | %.2f | %.2f | %.2f |\n", $1, $4, frames / $4, $4 / null, $4 / n, $4 / one
  }' "$csv"
  warpN=$(median "tolvane warp (default threads)")
  warp1=$(median "tolvane warp (1 thread)")
  case $size in 1280x720) limit=1.5 ;; *) limit=1.2 ;; esac
  table+=("$(awk -v s="$size" -v w="$warpN" -v null="$null" -v n="$lensN" -v f="$frames" -v limit="$limit" 'BEGIN {
    printf "| tolvane render, default threads, %s | %.0f | %.2f x the wall time of ffmpeg -vf null (target <= %s) | lenscorrection takes %.2f x our time |", s, f / w, w / null, limit, n / w }')")
  if [ "$size" = 1280x720 ]; then
    table+=("$(awk -v w="$warp1" -v one="$lens1" -v f="$frames" 'BEGIN {
      printf "| tolvane render --threads 1, 1280x720 | %.0f | one-thread lenscorrection takes %.2f x our time (target >= 1.2) | - |", f / w, one / w }')")
  fi
done

echo
echo "### Peak memory of tolvane render (maximum resident set, /usr/bin/time -v)"
echo
echo "| frame size | view | threads | peak MB |"
echo "|---|---|---|---|"
for size in $sizes; do
  clip=$dir/testsrc2-$size-$(frames_of "$size").y4m
  for view in warp "range check"; do
    options=""
    [ "$view" = warp ] && options=$warp
    for threads in 1 default; do
      thread_option=""
      [ "$threads" = 1 ] && thread_option="--threads 1"
      # shellcheck disable=SC2086
      kb=$( { /usr/bin/time -v "$tool" render "$clip" -o - $thread_option $options > /dev/null; } 2>&1 |
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
      echo "| $size | $view | $threads | $(awk -v kb="$kb" 'BEGIN { printf "%.1f", kb / 1024 }') |"
      if [ "$size" = 1920x1080 ] && [ "$threads" = default ] && [ "$view" = warp ]; then
        summary+=("$(awk -v kb="$kb" 'BEGIN { printf "peak memory, 1080p warp, default threads: %.1f MB (target <= 100)", kb / 1024 }')")
      fi
    done
  done
done

echo
echo "### The warp view against its targets (medians of the runs above)"
echo
echo "| host, warp view | frames/s | ratio | peers in the same run |"
echo "|---|---|---|---|"
for line in "${table[@]}"; do echo "$line"; done
for line in "${summary[@]}"; do echo "- $line"; done
pairs=${BENCH_PAIRS:-15}
clip=$dir/testsrc2-1280x720-$(frames_of 1280x720).y4m
if [ "$pairs" -gt 0 ] && [ -s "$clip" ]; then
  # Wall seconds of one command.
  wall() {
    /usr/bin/time -f %e -o "$out/wall" "$@" > /dev/null 2>&1
    tail -1 "$out/wall"
  }
  many=()
  one=()
  before=$(load)
  for _ in $(seq "$pairs"); do
    # shellcheck disable=SC2086
    a=$(wall ffmpeg -nostdin -v error -i "$clip" -vf "$lens" $ff)
    # shellcheck disable=SC2086
    b=$(wall "$tool" render "$clip" $to $warp)
    # shellcheck disable=SC2086
    c=$(wall ffmpeg -nostdin -v error -threads 1 -filter_threads 1 -i "$clip" -vf "$lens" $ff)
    # shellcheck disable=SC2086
    d=$(wall "$tool" render "$clip" $to --threads 1 $warp)
    many+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }')")
    one+=("$(awk -v c="$c" -v d="$d" 'BEGIN { printf "%.3f", d / c }')")
  done
  middle() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
  echo
  echo "### Paired rounds at 1280x720, warp view (load average before: $before; after: $(load))"
  echo
  echo "- tolvane render / lenscorrection, default threads (target <= 0.6): ${many[*]}; median $(middle "${many[@]}")"
  echo "- tolvane render --threads 1 / one-thread lenscorrection (target <= 0.83): ${one[*]}; median $(middle "${one[@]}")"
fi

echo
echo "load average after: $(load)"
