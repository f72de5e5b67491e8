#!/usr/bin/env bash
# ffmpeg -> tolvane render -> ffmpeg: every frame comes back, and the rows above and
# below the rectangle come back byte for byte, in 4:2:0, 4:2:2 and 4:4:4, studio and
# full range, in both of the filter's views.
# Usage: ffmpeg_interop.sh TOLVANE SCRATCH_FOLDER [CASE]
set -u
tool=$1
dir=$2
command -v ffmpeg > /dev/null || { echo "ffmpeg is not installed"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

width=176
height=144
frames=5
top=40     # the rectangle's rows: top .. top + rows - 1
rows=64

# One round trip: round_trip PIXEL_FORMAT CHROMA_SHIFT_DOWN RANGE OPTIONS...
round_trip() {
  local format=$1 shift=$2 range=$3
  shift 3
  local options="$*"
  local name="$format-$range-${options// /}"
  # shellcheck disable=SC2086
  ffmpeg -nostdin -y -v error -f lavfi -i "testsrc=size=${width}x${height}:rate=25" -frames:v $frames \
    -pix_fmt "$format" -color_range "$range" -f rawvideo in.yuv
  # shellcheck disable=SC2086
  ffmpeg -nostdin -y -v error -f rawvideo -pix_fmt "$format" -s ${width}x${height} -color_range "$range" \
      -i in.yuv -f yuv4mpegpipe -strict -1 - |
    "$tool" render - -o - --start-x 30 --start-y $top --width 120 --height $rows $options |
    ffmpeg -nostdin -y -v error -f yuv4mpegpipe -i - -f rawvideo -pix_fmt "$format" out.yuv ||
    { fail "$name: pipeline failed"; return; }
  luma=$((width * height))
  chroma_width=$(((width + 1) / 2))
  [ "$format" = yuv444p ] && chroma_width=$width
  chroma_height=$(((height + (1 << shift) - 1) >> shift))
  chroma=$((chroma_width * chroma_height))
  frame=$((luma + 2 * chroma))
  size=$(stat -c %s out.yuv)
  [ "$size" -eq $((frames * frame)) ] || { fail "$name: $size bytes, not $frames frames"; return; }
  cmp -s in.yuv out.yuv && fail "$name: the filter changed nothing"
  # Byte ranges outside the rectangle's rows: luma rows, then the chroma rows that
  # cover only such luma rows, in both chroma planes.
  for n in $(seq 0 $((frames - 1))); do
    base=$((n * frame))
    spans="$base:$((top * width)) $((base + (top + rows) * width)):$(((height - top - rows) * width))"
    above=$((top >> shift))
    below=$(((top + rows) >> shift))
    for plane in 0 1; do
      p=$((base + luma + plane * chroma))
      spans="$spans $p:$((above * chroma_width)) $((p + below * chroma_width)):$(((chroma_height - below) * chroma_width))"
    done
    for span in $spans; do
      cmp -s -i "${span%%:*}:${span%%:*}" -n "${span##*:}" in.yuv out.yuv ||
        fail "$name: frame $n bytes ${span%%:*}+${span##*:} outside the rectangle changed"
    done
  done
}

case_yuv420p_studio() { round_trip yuv420p 1 tv --range-check off --apex-x 40; }
case_yuv420p_full() { round_trip yuv420p 1 pc --range-check off; }
case_yuv422p() { round_trip yuv422p 0 tv --range-check off --apex-y -30; }
case_yuv444p() { round_trip yuv444p 0 tv --range-check off; }
case_range_check() { round_trip yuv420p 1 tv --range-check on; }

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:3}"
