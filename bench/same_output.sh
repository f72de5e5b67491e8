#!/usr/bin/env bash
# shellcheck disable=SC2086 # the options are split into words on purpose
# Proves that two builds of `tolvane render` write the same bytes: renders a set of clips
# (testsrc2 and frames of random values that reach below 16 and above 235; 4:2:0, 4:2:2
# and 4:4:4; studio and full range; odd and even sizes up to 3840x2160) in both views, with
# rectangles inside the Windows editor's ranges and beyond them, with a sequence, with one
# thread, two and the default, through both builds, and compares the outputs byte for byte
# (y4m, and mp4 through FFV1 in .nut so that the encoder adds nothing of its own).
#
# Usage: bench/same_output.sh OLD_TOLVANE NEW_TOLVANE
# Environment: BENCH_DIR (the clips, kept between runs; default
# ${TMPDIR:-/tmp}/tolvane-same).
set -euo pipefail
old=$(readlink -f "$1")
new=$(readlink -f "$2")
dir=${BENCH_DIR:-${TMPDIR:-/tmp}/tolvane-same}
mkdir -p "$dir"
out=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-same-XXXXXX")
trap 'rm -rf "$out"' EXIT

clip() {  # name size frames pix_fmt source [range]
  local file=$dir/$1.y4m
  [ -s "$file" ] && return
  local range=()
  [ "${6:-}" = full ] && range=(-color_range pc)
  ffmpeg -nostdin -y -v error -f lavfi -i "$5=size=$2:rate=25" -frames:v "$3" \
    -pix_fmt "$4" "${range[@]}" -strict -1 -f yuv4mpegpipe "$file.part"
  mv "$file.part" "$file"
}
# Random samples over the whole byte range: super-whites, sub-blacks, saturated chroma.
noise() { echo "nullsrc=size=$1:rate=25,geq=lum='random(1)*255':cb='random(2)*255':cr='random(3)*255',format=$2"; }
clip src720 1280x720 12 yuv420p testsrc2
clip src1080 1920x1080 6 yuv420p testsrc2
clip src2160 3840x2160 3 yuv420p testsrc2
clip odd 721x483 6 yuv420p testsrc2
clip src422 1280x720 6 yuv422p testsrc2
clip src444 960x540 6 yuv444p testsrc2
clip full720 1280x720 6 yuvj420p testsrc2 full
for noisy in "noise720 1280x720 yuv420p" "noise1080 1920x1080 yuv420p" "noise422 1366x768 yuv422p" "noiseodd 999x577 yuv420p"; do
  set -- $noisy
  if [ ! -s "$dir/$1.y4m" ]; then
    ffmpeg -nostdin -y -v error -f lavfi -i "$(noise "$2" "$3")" -frames:v 6 -strict -1 \
      -f yuv4mpegpipe "$dir/$1.y4m.part"
    mv "$dir/$1.y4m.part" "$dir/$1.y4m"
  fi
done
if [ ! -s "$dir/src720.mp4" ]; then
  ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=1280x720:rate=25" -frames:v 12 \
    -c:v libx264 -pix_fmt yuv420p "$dir/src720.mp4"
fi
printf '0, 100, 100, 600, 250, 0, 0, 1\r\n4, 500, 300, 400, 200, 50, -40, 0\r\n8, 0, 470, 300, 250, -90, 90, 1\r\n' > "$out/seq.csv"

views=(
  "--range-check off --start-x 340 --start-y 235 --width 600 --height 250"
  "--range-check off"
  "--range-check off --start-x 700 --start-y 0 --width 600 --height 256 --apex-x 90 --apex-y -90"
  "--range-check off --start-x 1100 --start-y 500 --width 400 --height 250 --spherical off"
  "--range-check off --sequence $out/seq.csv"
  ""
  "--start-x 200 --start-y 100 --width 600 --height 250 --apex-x -60"
)
wide=(
  "--range-check off --start-x 1500 --start-y 800 --width 420 --height 256 --apex-y 60"
  "--range-check off --start-x 1700 --start-y 1000 --width 400 --height 200"
  "--start-x 1500 --start-y 830 --width 420 --height 250"
)
huge=(
  "--range-check off --start-x 3000 --start-y 1900 --width 840 --height 256 --apex-x 30"
  "--range-check off --start-x 0 --start-y 0 --width 2730 --height 256"
)
cases=0
failed=0
run() {  # clip options...
  local input=$1
  shift
  local ext=y4m
  case $input in *.mp4) ext=nut ;; esac
  for threads in 1 2 default; do
    local t=()
    [ "$threads" = default ] || t=(--threads "$threads")
    local codec=()
    [ "$ext" = nut ] && codec=(--lossless)
    rm -f "$out/old.$ext" "$out/new.$ext"
    # shellcheck disable=SC2068
    "$old" render "$input" -o "$out/old.$ext" ${t[@]+"${t[@]}"} ${codec[@]+"${codec[@]}"} $@ 2> /dev/null || true
    # shellcheck disable=SC2068
    "$new" render "$input" -o "$out/new.$ext" ${t[@]+"${t[@]}"} ${codec[@]+"${codec[@]}"} $@ 2> /dev/null || true
    cases=$((cases + 1))
    if [ ! -s "$out/old.$ext" ]; then
      failed=$((failed + 1))
      echo "NOT RENDERED: $(basename "$input") threads $threads $*"
    elif ! cmp -s "$out/old.$ext" "$out/new.$ext"; then
      failed=$((failed + 1))
      echo "DIFFERENT: $(basename "$input") threads $threads $*"
    fi
  done
}
for c in src720 noise720 odd src422 src444 full720 noise422 noiseodd; do
  for v in "${views[@]}"; do run "$dir/$c.y4m" $v; done
done
for c in src1080 noise1080; do
  for v in "${views[@]}" "${wide[@]}"; do run "$dir/$c.y4m" $v; done
done
for v in "${views[@]}" "${wide[@]}" "${huge[@]}"; do run "$dir/src2160.y4m" $v; done
for v in "${views[@]:0:2}"; do run "$dir/src720.mp4" $v; done
echo "$cases renders compared, $failed different"
[ "$failed" -eq 0 ]
