#!/usr/bin/env bash
# tolvane.exe with the real Tolvane.auf under Wine gives what the native tool gives:
# the registration, a sequence listing, the sequence tools' files and texts, a clip
# rendered frame for frame (file to file and through pipes, with one thread and several),
# and every picture of the demo, its tracked clip included.
# Usage: win32_matches_native.sh EMULATOR TOLVANE_EXE NATIVE_TOLVANE SEQUENCE_CSV SCRATCH [CASE]
set -u
emulator=$1
exe=$2
native=$3
sequence=$4
dir=$5
[ -x "$native" ] || { echo "no native tool at $native (build the native preset first)"; exit 77; }
command -v ffmpeg > /dev/null || { echo "ffmpeg is not installed"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { "$emulator" "$exe" "$@"; }

setup() {
cp "$sequence" steps.csv
width=160
height=120
frames=12
ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25" \
  -frames:v $frames -pix_fmt yuv420p -f yuv4mpegpipe clip.y4m || exit 1
}

# Byte for byte; on a difference, name the first frame that differs.
same_video() {
  local first
  first=$(cmp "$1" "$2" 2> /dev/null | sed -n 's/.* byte \([0-9]*\),.*/\1/p')
  if [ -n "$first" ]; then
    local header frame
    header=$(head -1 "$1" | wc -c)
    frame=$((6 + width * height * 3 / 2))
    fail "$3: frame $(((first - 1 - header) / frame)) differs"
  elif ! cmp -s "$1" "$2"; then
    fail "$3: lengths differ"
  fi
}

# The registration, as the native tool prints it.
case_info() {
"$native" info > info-native.txt
win info > info-win32.txt || fail "info: exit status $?"
cmp -s info-native.txt info-win32.txt || fail "info differs: $(diff info-native.txt info-win32.txt)"
}

# A sequence listing.
case_listing() {
"$native" sequence steps.csv > seq-native.txt 2>&1
win sequence steps.csv > seq-win32.txt 2>&1 || fail "sequence: exit status $?"
cmp -s seq-native.txt seq-win32.txt || fail "sequence differs: $(diff seq-native.txt seq-win32.txt)"
}

# The sequence tools: the same files, listings and exit statuses.
case_sequence_tools() {
printf '0,0,0,40,30,0,0,1\n15,999,0,40,30,0,0,1\nrubbish\n10,50,0,40,30,0,0,1\n20,1500,-3,40,30,-90,0,0\n' > keys.csv
# Lines the Windows module reads in text mode otherwise than they read: the check's
# reading must match its load there too.
printf '0,100,100,200,120,0,-0.5,0\r\n0 0 0 200 120 0 0 1\r5 0 0 200 120 0 0 0\r\r\n9999999999, 0, 0, 200, 120, 0, 0, 7\r\n1,0,0,40,30,0,0,0\n\032 2,0,0,40,30,0,0,0\r\n' > odd.csv
for command in "tween keys.csv -o OUT --every 3" "tween steps.csv -o OUT --ease smooth" \
  "shift keys.csv -o OUT --by -12" "shift steps.csv -o OUT --by 2147483640" "check keys.csv" \
  "check steps.csv" "tween keys.csv -o keys.csv" "check odd.csv" "shift odd.csv -o OUT --by 1"; do
  # shellcheck disable=SC2086
  "$native" sequence ${command//OUT/native.csv} > tool-native.txt 2>&1
  native_status=$?
  # shellcheck disable=SC2086
  win sequence ${command//OUT/win32.csv} > tool-win32.txt 2>&1
  win_status=$?
  [ $native_status -eq $win_status ] || fail "sequence $command: exit status $win_status, natively $native_status"
  sed -i 's/win32\.csv/native.csv/' tool-win32.txt
  # Standard error is in text mode on Windows: its lines end in CR LF.
  tr -d "\r" < tool-win32.txt > tool-win32-lf.txt
  cmp -s tool-native.txt tool-win32-lf.txt || fail "sequence $command: $(diff tool-native.txt tool-win32-lf.txt)"
  if [[ $command == *OUT* ]]; then
    cmp -s native.csv win32.csv || fail "sequence $command: the files differ"
    rm -f native.csv win32.csv
  fi
done
}

# A clip, file to file and through pipes, with one thread and several.
case_render() {
for options in "--range-check off --sequence steps.csv" "--range-check on --start-x 20 --apex-x 60"; do
  # shellcheck disable=SC2086
  "$native" render clip.y4m -o native.y4m $options || fail "native render failed"
  # shellcheck disable=SC2086
  win render clip.y4m -o win32.y4m $options || fail "win32 render ($options): exit status $?"
  same_video native.y4m win32.y4m "$options"
  cmp -s clip.y4m native.y4m && fail "$options: the filter changed nothing"
done
"$native" render clip.y4m -o native.y4m --range-check off --sequence steps.csv --threads 1
for threads in 1 2 7; do
  win render - -o - --range-check off --sequence steps.csv --threads $threads < clip.y4m > piped.y4m ||
    fail "win32 pipe render, $threads threads: exit status $?"
  same_video native.y4m piped.y4m "through pipes, $threads threads"
done
}

# Pictures of other depths, and the output formats their names ask for.
case_pictures() {
printf 'P6\n2 1\n65535\n\022\064\253\315\000\377\377\000\000\201\200\000' > deep.ppm
printf 'P5 3 1 100\n\000\062\144' > grey.pgm
for case in "deep.ppm out.ppm" "deep.ppm out.png" "grey.pgm out.pgm" "grey.pgm out.png"; do
  set -- $case
  "$native" render "$1" -o "native-$2" --start-x 1279 || fail "native render of $1 to $2 failed"
  win render "$1" -o "win32-$2" --start-x 1279 || fail "win32 render of $1 to $2: exit status $?"
  cmp -s "native-$2" "win32-$2" || fail "render of $1 to $2: the pictures differ"
done
}

# An output that is the input under another name (a hard link; ./) is refused, and the
# input stays as it was.
case_refused_output() {
ln clip.y4m hard.y4m
cp clip.y4m clip-before.y4m
for output in hard.y4m ./clip.y4m; do
  win render clip.y4m -o $output > /dev/null 2> refused.txt && fail "win32: -o $output: exit status 0"
  grep -q "is the input file" refused.txt || fail "win32: -o $output: $(cat refused.txt)"
done
cmp -s clip.y4m clip-before.y4m || fail "win32: the input changed"
}

# Every picture of the demo but the tracked clip (the native demo cuts it from a recording
# the Windows machine lacks; tracking the same clip is compared in the media tests) and the
# contact sheet that shows it. OpenCV's i686 build has no AVX2 kernels, so the native run
# goes without them as well.
case_demo() {
OPENCV_CPU_DISABLE=AVX2 "$native" demo demo-native > /dev/null || fail "native demo failed"
OPENCV_FOR_THREADS_NUM=1 win demo demo-win32 > /dev/null || fail "win32 demo: exit status $?"
count=0
for picture in demo-native/*.png; do
  name=$(basename "$picture")
  [ -e "demo-win32/$name" ] || fail "demo: $name is missing"
  [[ $name == track-??.png || $name == contact-sheet.png ]] && continue
  cmp -s "$picture" "demo-win32/$name" || fail "demo: $name differs"
  count=$((count + 1))
done
[ $count -ge 28 ] || fail "demo: only $count pictures"
[ "$(ls demo-win32 | wc -l)" = "$(ls demo-native | wc -l)" ] || fail "demo: the Windows demo writes other files"
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:6}"
