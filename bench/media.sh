#!/usr/bin/env bash
# The whole `tolvane render in.mp4 -o out.mp4` beside ffmpeg re-encoding the same clip
# with the same encoder and settings (libx264 at its defaults, audio copied), side by
# side in one hyperfine run per frame size: an H.264 mp4 of testsrc2 with AAC audio, in
# warp view with the largest rectangle and in range-check view with the defaults. A
# second ffmpeg line encodes the audio as well (`ffmpeg -i in.mp4 -c:v libx264 out.mp4`
# as typed). Prints medians and ratios, then the ratios of paired rounds (ffmpeg and the
# render back to back, which meet the same load on a shared machine) and their median,
# the peak memory of the render (/usr/bin/time -v), and the machine's load average
# before and after each size.
#
# Usage: bench/media.sh TOLVANE
# Environment: BENCH_RUNS (default 5), BENCH_FRAMES (default 250), BENCH_SIZES (default
# "1280x720 1920x1080"), BENCH_DIR (the clips, kept between runs; default
# ${TMPDIR:-/tmp}/tolvane-bench).
set -euo pipefail
tool=$(readlink -f "$1")
runs=${BENCH_RUNS:-5}
frames=${BENCH_FRAMES:-250}
sizes=${BENCH_SIZES:-1280x720 1920x1080}
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/tolvane-bench}
load() { uptime | sed 's/.*load average: //'; }
for program in hyperfine ffmpeg /usr/bin/time; do
  command -v "$program" > /dev/null || { echo "media: $program is missing (scripts/bootstrap)" >&2; exit 1; }
done
mkdir -p "$dir"
out=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-media-XXXXXX")
trap 'rm -rf "$out"' EXIT

echo "machine: $(nproc) cores; tolvane: $tool; $(ffmpeg -version | head -1); $(hyperfine --version)"
echo "each median over $runs runs after a warm-up"
for size in $sizes; do
  clip=$dir/testsrc2-$size-$frames.mp4
  if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=$size:rate=25" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000" -frames:v "$frames" -shortest \
      -c:v libx264 -pix_fmt yuv420p -c:a aac "$clip.part.mp4"
    mv "$clip.part.mp4" "$clip"
  fi
  width=${size%x*}
  height=${size#*x}
  # The largest rectangle inside the frame the trackbars allow, centred in the Windows
  # editor's 1280x720.
  warp="--range-check off --start-x $(((1280 - 600) / 2)) --start-y $(((720 - 250) / 2)) --width 600 --height 250"
  [ "$width" -ge 1280 ] && [ "$height" -ge 720 ] || warp="--range-check off"
  echo
  echo "== $size, $frames frames; load average before: $(load)"
  hyperfine --warmup 1 --runs "$runs" --style basic --export-json "$out/$size.json" \
    -n "tolvane warp" "$tool render $clip -o $out/warp.mp4 $warp" \
    -n "tolvane range-check" "$tool render $clip -o $out/check.mp4" \
    -n "ffmpeg libx264, audio copied" "ffmpeg -nostdin -y -v error -i $clip -c:v libx264 -c:a copy $out/ffmpeg.mp4" \
    -n "ffmpeg libx264, audio encoded" "ffmpeg -nostdin -y -v error -i $clip -c:v libx264 $out/ffmpeg-aac.mp4"
  python3 - "$out/$size.json" << 'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
median = {r["command"]: r["median"] for r in results}
base = median["ffmpeg libx264, audio copied"]
for name, value in median.items():
    print(f"  {name:32s} median {value:7.3f} s  {value / base:5.2f}x ffmpeg (audio copied)")
EOF
  # Paired rounds, ffmpeg then the warp render back to back, so that both meet the same
  # load: the median of the rounds' ratios.
  ratios=()
  for _ in $(seq "$runs"); do
    a=$( { /usr/bin/time -f %e ffmpeg -nostdin -y -v error -i "$clip" -c:v libx264 -c:a copy "$out/ffmpeg.mp4"; } 2>&1 | tail -1)
    # shellcheck disable=SC2086
    b=$( { /usr/bin/time -f %e "$tool" render "$clip" -o "$out/warp.mp4" $warp; } 2>&1 | tail -1)
    ratios+=("$(python3 -c "print(f'{$b / $a:.3f}')")")
  done
  echo "  paired rounds, tolvane warp / ffmpeg (audio copied): ${ratios[*]}; median $(printf '%s\n' "${ratios[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")"
  # shellcheck disable=SC2086
  peak=$(/usr/bin/time -v "$tool" render "$clip" -o "$out/warp.mp4" $warp 2>&1 >/dev/null |
    sed -n 's/.*Maximum resident set size (kbytes): //p')
  echo "  peak memory of tolvane warp: $((peak / 1024)) MB; load average after: $(load)"
done
