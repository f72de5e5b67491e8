#!/usr/bin/env bash
# `tolvane sequence track` as a user meets it, on clips cut from a photograph with a
# known motion: the steps it writes lie on the known path and load as the module writes
# them; keys from a file are kept exactly; a cover that stays makes it write no step for
# the frames it hides and exit with status 3 naming them; errors are one line and leave
# nothing behind.
# Usage: track_test.sh TOLVANE MAKE_TRACK_CLIP SCRATCH_FOLDER [CASE]
set -u
tool=$1
make_clip=$2
dir=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A clip the cases share, made once beside their folders (again when make_track_clip is
# newer than it) and linked into the case's, with its truth copied:
# shared_clip CLIP TRUTH WIDTH HEIGHT FRAMES COVER_FROM
shared_clip() {
  local store=$case_dir/../shared key="$3x$4-$5-$6"
  mkdir -p "$store" || exit 1
  (
    flock 9 || exit 1
    [ "$store/$key.y4m" -nt "$make_clip" ] && exit 0
    "$make_clip" "$3" "$4" "$5" "$6" "$store/$key.txt" > "$store/$key.part" &&
      mv "$store/$key.part" "$store/$key.y4m"
  ) 9> "$store/$key.lock" || { echo "FAIL: cannot make the clip $1"; exit 1; }
  ln -s "$store/$key.y4m" "$1" && cp "$store/$key.txt" "$2" || exit 1
}

# The covered clip, for the cases that need it: a cover slides over the object and stays.
cover_clip() {
  shared_clip cover.y4m cover-truth.txt 640 360 80 20
  read -r _ reaches half hidden < <(grep '^cover' cover-truth.txt)
}

setup() {
shared_clip clip.y4m truth.txt 640 360 60 -1
read -r _ x y w h < <(grep '^box' truth.txt)
box="--start-x $x --start-y $y --width $w --height $h"
}

# Errors: name | expected text | arguments (word-split). One line on standard error, a
# status other than 0 and 3, and out.csv as it was.
case_errors() {
head -c 100000 clip.y4m > truncated.y4m
printf 'not a video\n' > text.txt
printf 'P6\n2 2\n255\n012345678901' > picture.ppm
printf '0, 0, 0, 200, 112, 0, 0, 1\n' > key.csv
shared_clip long.y4m long-truth.txt 64 64 10001 -1
while IFS='|' read -r name expect args; do
  [ -n "$name" ] || continue
  printf 'OLD' > out.csv
  # shellcheck disable=SC2086
  "$tool" sequence track $args > stdout.txt 2> stderr.txt < /dev/null
  status=$?
  [ $status -ne 0 ] && [ $status -ne 3 ] || fail "$name: exit status $status"
  [ "$(wc -l < stderr.txt)" -eq 1 ] || fail "$name: not one line: $(cat stderr.txt)"
  grep -q "^tolvane: error: .*$expect" stderr.txt || fail "$name: '$(cat stderr.txt)' lacks '$expect'"
  [ "$(cat out.csv)" = OLD ] || fail "$name: out.csv was changed"
  ls ./*.tmp* > /dev/null 2>&1 && fail "$name: temporary file left behind"
done <<CASES
missing video|cannot read missing.y4m: No such file|missing.y4m -o out.csv $box
not a video|unsupported input text.txt: not a YUV4MPEG2 stream, a PNG or a binary PGM or PPM picture, nor a video ffmpeg reads|text.txt -o out.csv $box
a picture|picture.ppm is a picture; tracking follows a video|picture.ppm -o out.csv $box
truncated video|truncated YUV4MPEG2 stream: frame 0 has|truncated.y4m -o out.csv $box
key outside the frame|the key at frame 0 cannot be followed: less than 16 x 16 pixels of the rectangle lie inside the frame|clip.y4m -o out.csv --start-x 625 --start-y 0 --width 200 --height 120
no rectangle|the rectangle is needed: --start-x, --start-y, --width and --height|clip.y4m -o out.csv --width 200
key after the video|ends at frame 59, before the key at frame 500|clip.y4m -o out.csv $box --key 500
key outside the frames|key frame 3 lies outside --frames 5:9|clip.y4m -o out.csv $box --key 3 --frames 5:9
malformed frames|--frames wants FIRST:LAST|clip.y4m -o out.csv $box --frames 5
every 0|--every|clip.y4m -o out.csv $box --every 0
min-confidence above 1|--min-confidence|clip.y4m -o out.csv $box --min-confidence 1.5
width below range|--width|clip.y4m -o out.csv --width 39
keys and a rectangle|--start-x excludes --from|clip.y4m -o out.csv --from key.csv --start-x 5
missing keys file|cannot read gone.csv|clip.y4m -o out.csv --from gone.csv
no output named|--output is required|clip.y4m $box
output is the video|out.csv is the input file|out.csv -o out.csv $box
no output folder|there is no folder nowhere|clip.y4m -o nowhere/out.csv $box
output over a video|a sequence is written as .csv, not .y4m|clip.y4m -o out.y4m $box
video and keys both standard input|standard input cannot be both the video and the sequence|- -o out.csv --from -
too many steps|needs 10001 steps, .*--every 2 fits|long.y4m -o out.csv --start-x 0 --start-y 0 --width 40 --height 30
CASES
# Bad options exit with status 2, the rectangle's absence among them.
"$tool" sequence track clip.y4m -o out.csv > /dev/null 2>&1
[ $? -eq 2 ] || fail "no rectangle: not exit status 2"
}

# Exactly as many steps as the table holds is no error.
case_full_table() {
shared_clip long.y4m long-truth.txt 64 64 10001 -1
"$tool" sequence track long.y4m -o long.csv --start-x 12 --start-y 17 --width 40 --height 30 --frames 0:9999 \
  > /dev/null 2> stderr.txt
status=$?
[ $status -eq 0 ] || [ $status -eq 3 ] || fail "10000 steps: exit status $status: $(cat stderr.txt)"
[ "$(grep -c . long.csv)" -le 10000 ] && [ "$(head -1 long.csv | cut -d, -f1 | tr -d ' ')" = 0 ] ||
  fail "10000 steps: $(grep -c . long.csv) steps"
rm -f long.y4m long.csv
}

# The help says what the rectangle is and how to find it.
case_help() {
"$tool" sequence track --help > help.txt || fail "help: exit status $?"
grep -q "top-left corner" help.txt && grep -q "tolvane render clip.y4m --frame" help.txt || fail "help: $(cat help.txt)"
}

# Accuracy of the written steps against the known path: mean <= 1 px, largest <= 3 px.
# accuracy CSV TRUTH FIRST_KEY_X FIRST_KEY_Y
accuracy() {
  awk -F', *' -v kx="$3" -v ky="$4" '
    FNR == NR { if ($1 ~ /^[0-9]+ /) { split($1, t, " "); X[t[1]] = t[2]; Y[t[1]] = t[3] } next }
    { f = $1 + 0; ex = kx + X[f] - X[0]; ey = ky + Y[f] - Y[0]
      d = sqrt(($2 - ex) ^ 2 + ($3 - ey) ^ 2); sum += d; if (d > max) max = d; n++ }
    END { printf "%d steps, mean %.3f, largest %.3f\n", n, sum / n, max
          exit !(n > 0 && sum / n <= 1 && max <= 3) }' "$2" "$1"
}

case_track() {
"$tool" sequence track clip.y4m -o out.csv $box --apex-x 20 > stdout.txt 2> stderr.txt ||
  fail "track: exit status $?: $(cat stderr.txt)"
[ -s stderr.txt ] && fail "track: wrote to standard error: $(cat stderr.txt)"
grep -Eq '^out.csv: 60 steps over frames 0 to 59 of clip.y4m \(every 1 frame, lowest confidence 0\.[0-9][0-9]\)$' stdout.txt ||
  fail "track: summary: $(cat stdout.txt)"
result=$(accuracy out.csv truth.txt "$x" "$y") || fail "track: off the path: $result"
[ "$(head -1 out.csv | od -An -c | tr -d ' \n')" = "$(printf '%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d\r\n' 0 "$x" "$y" "$w" "$h" 20 0 1 | od -An -c | tr -d ' \n')" ] ||
  fail "track: the key's line: $(head -1 out.csv | od -c)"
[ "$(grep -c $'\r$' out.csv)" -eq 60 ] || fail "track: not 60 CR LF lines"
tr -d '\r' < out.csv | awk -F', *' -v w="$w" -v h="$h" '($4 - w) ^ 2 > 4 || ($5 - h) ^ 2 > 4 || $6 != 20 || $7 != 0 || $8 != 1 { exit 1 }' ||
  fail "track: a step changed more than the place, or the size of an object that keeps its own"
"$tool" sequence track clip.y4m -o fixed.csv $box --fixed-size > /dev/null || fail "track --fixed-size: $?"
tr -d '\r' < fixed.csv | awk -F', *' -v w="$w" -v h="$h" '$4 != w || $5 != h { exit 1 }' ||
  fail "track --fixed-size: the size changed"
"$tool" sequence check out.csv > check.txt || fail "track: check finds: $(cat check.txt)"
"$tool" render clip.y4m -o followed.y4m --sequence out.csv --range-check off || fail "render following the track: $?"
}

# OpenCV's thread count changes nothing.
case_opencv_threads() {
cover_clip
OPENCV_FOR_THREADS_NUM=1 "$tool" sequence track cover.y4m -o one-thread.csv $box > /dev/null 2>&1
OPENCV_FOR_THREADS_NUM=4 "$tool" sequence track cover.y4m -o four-threads.csv $box > /dev/null 2>&1
[ -s one-thread.csv ] && cmp -s one-thread.csv four-threads.csv || fail "one thread and four differ"
}

# Standard input and standard output give the same file.
case_pipes() {
"$tool" sequence track clip.y4m -o out.csv $box --apex-x 20 > /dev/null || fail "track: exit status $?"
"$tool" sequence track - -o piped.csv $box --apex-x 20 < clip.y4m > /dev/null || fail "track from a pipe: $?"
cmp -s piped.csv out.csv || fail "track from a pipe differs"
"$tool" sequence track clip.y4m -o - $box --apex-x 20 > stdout.csv 2> stderr.txt || fail "track to stdout: $?"
cmp -s stdout.csv out.csv || fail "track to stdout differs"
grep -q '^-: 60 steps' stderr.txt || fail "track to stdout: summary: $(cat stderr.txt)"
}

# Every 5th frame from the key at 12, within frames 10 to 40.
case_every() {
"$tool" sequence track clip.y4m -o every.csv $box --frames 10:40 --key 12 --every 5 > /dev/null ||
  fail "track every 5: exit status $?"
[ "$(cut -d, -f1 every.csv | tr -d ' \r' | tr '\n' ' ')" = "12 17 22 27 32 37 " ] ||
  fail "track every 5: frames $(cut -d, -f1 every.csv | tr -d ' \r' | tr '\n' ' ')"
}

# Keys from a file: the step at the second key is that key, and the steps after it
# follow the content from its rectangle.
case_keys() {
"$tool" sequence track clip.y4m -o out.csv $box --apex-x 20 > /dev/null || fail "track: exit status $?"
key30=$(awk -F', *' '$1 == 30 { printf "30, %d, %d, %d, %d, -40, 10, 0", $2 + 3, $3 - 2, $4, $5 }' out.csv)
printf '0, %d, %d, %d, %d, 0, 0, 1\n%s\n' "$x" "$y" "$w" "$h" "$key30" > keys.csv
"$tool" sequence track clip.y4m -o anchored.csv --from keys.csv > /dev/null || fail "track --from: $?"
[ "$(grep -c . anchored.csv)" -eq 60 ] || fail "track --from: $(grep -c . anchored.csv) steps"
[ "$(sed -n 31p anchored.csv | tr -d '\r')" = "$(printf '%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d' $(echo "$key30" | tr -d ,))" ] ||
  fail "track --from: step at 30: $(sed -n 31p anchored.csv)"
sed -n 32,60p anchored.csv | tr -d '\r' | awk -F', *' '$6 != -40 || $7 != 10 || $8 != 0 { exit 1 }' ||
  fail "track --from: steps after the second key lost its values"
[ "$(head -1 anchored.csv | tr -d '\r')" = "$(printf '%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d' 0 "$x" "$y" "$w" "$h" 0 0 1)" ] ||
  fail "track --from: step at 0: $(head -1 anchored.csv)"

# Without --key, the key is A of --frames; a key file's key exactly at B is kept.
"$tool" sequence track clip.y4m -o from-a.csv $box --frames 10:40 > /dev/null || fail "track --frames: $?"
[ "$(head -1 from-a.csv | tr -d '\r')" = "$(printf '%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d' 10 "$x" "$y" "$w" "$h" 0 0 1)" ] ||
  fail "track --frames: first step $(head -1 from-a.csv)"
[ "$(grep -c . from-a.csv)" -eq 31 ] || fail "track --frames: $(grep -c . from-a.csv) steps"
printf '0, %d, %d, %d, %d, 0, 0, 1\n50, %d, %d, %d, %d, 5, 6, 0\n' "$x" "$y" "$w" "$h" "$x" "$y" "$w" "$h" > at-b.csv
"$tool" sequence track clip.y4m -o at-b-out.csv --from at-b.csv --frames 10:50 > /dev/null 2>&1
[ "$(tail -1 at-b-out.csv | tr -d '\r')" = "$(printf '%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d' 50 "$x" "$y" "$w" "$h" 5 6 0)" ] ||
  fail "track --from, a key at B: last step $(tail -1 at-b-out.csv)"

# Within --frames, the step followed at the first frame is a key there.
"$tool" sequence track clip.y4m -o window.csv --from keys.csv --frames 10:50 > /dev/null || fail "track --from --frames: $?"
[ "$(head -1 window.csv | tr -d '\r')" = "$(printf '%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d' 10 "$x" "$y" "$w" "$h" 0 0 1)" ] ||
  fail "track --from --frames: first step $(head -1 window.csv)"
[ "$(grep -c . window.csv)" -eq 41 ] || fail "track --from --frames: $(grep -c . window.csv) steps"
[ "$(sed -n 21p window.csv)" = "$(sed -n 31p anchored.csv)" ] || fail "track --from --frames: step at 30"
}

# A video wider than the Windows editor's range: the positions past 1279 are followed,
# since the range follows the frame (0 to 2199 here), with no warning.
case_wide() {
"$make_clip" 2200 300 1 -1 wide-truth.txt > /dev/null || fail "wide: cannot make the clip"
"$make_clip" 2200 300 40 -1 /dev/null | "$tool" sequence track - -o wide.csv \
  $(awk '/^box/ { printf "--start-x %d --start-y %d --width %d --height %d", $2, $3, $4, $5 }' wide-truth.txt) \
  > /dev/null 2> stderr.txt || fail "wide: exit status $?"
[ ! -s stderr.txt ] || fail "wide: $(cat stderr.txt)"
beyond=$(tr -d '\r' < wide.csv | awk -F', *' '$2 > 1279 && $2 < 2200 { n++ } $2 >= 2200 { bad = 1 } END { print bad ? -1 : n + 0 }')
[ "$beyond" -gt 0 ] || fail "wide: $beyond steps past 1279"
}

# A cover slides over the object and stays: status 3, one line naming the frames not
# placed, to the clip's end, which get no step; every step written lies on the path.
case_covered() {
cover_clip
"$tool" sequence track cover.y4m -o covered.csv $box > stdout.txt 2> stderr.txt
status=$?
[ $status -eq 3 ] || fail "covered: exit status $status"
[ "$(wc -l < stderr.txt)" -eq 1 ] || fail "covered: not one line: $(cat stderr.txt)"
lost_at=$(sed -nE 's/^tolvane: lost the rectangle and did not find it again in frames ([0-9]+) to 79: no step there, the step before holds$/\1/p' stderr.txt)
if [ -z "$lost_at" ]; then
  fail "covered: message: $(cat stderr.txt)"
else
  [ "$lost_at" -ge "$half" ] && [ "$lost_at" -le "$hidden" ] ||
    fail "covered: lost at $lost_at, the cover hides half the rectangle at $half and all of it at $hidden"
  [ "$(tail -1 covered.csv | cut -d, -f1 | tr -d ' ')" -eq $((lost_at - 1)) ] || fail "covered: last step $(tail -1 covered.csv)"
  [ "$(grep -c . covered.csv)" -eq "$lost_at" ] || fail "covered: $(grep -c . covered.csv) steps"
fi
result=$(accuracy covered.csv cover-truth.txt "$x" "$y") || fail "covered: off the path: $result"

ls ./*.tmp* > /dev/null 2>&1 && fail "temporary files left behind: $(ls ./*.tmp*)"
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:4}"
