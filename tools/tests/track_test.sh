#!/usr/bin/env bash
# `tolvane sequence track` as a user meets it, on clips cut from a photograph with a
# known motion: the steps it writes lie on the known path and load as the module writes
# them; keys from a file re-anchor it; a cover makes it stop with status 3 and the
# trusted steps only; errors are one line and leave nothing behind.
# Usage: track_test.sh TOLVANE MAKE_TRACK_CLIP SCRATCH_FOLDER
set -u
tool=$1
make_clip=$2
dir=$3
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$make_clip" 640 360 60 -1 truth.txt > clip.y4m || { echo "FAIL: cannot make the clip"; exit 1; }
"$make_clip" 640 360 80 20 cover-truth.txt > cover.y4m || { echo "FAIL: cannot make the covered clip"; exit 1; }
read -r _ x y w h < <(grep '^box' truth.txt)
read -r _ reaches half < <(grep '^cover' cover-truth.txt)
box="--start-x $x --start-y $y --width $w --height $h"

# Errors: name | expected text | arguments (word-split). One line on standard error, a
# status other than 0 and 3, and out.csv as it was.
head -c 100000 clip.y4m > truncated.y4m
printf 'not a video\n' > text.txt
printf 'P6\n2 2\n255\n012345678901' > picture.ppm
printf '0, 0, 0, 200, 112, 0, 0, 1\n' > key.csv
"$make_clip" 64 64 10001 -1 /dev/null > long.y4m || fail "cannot make the long clip"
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
not a video|not a YUV4MPEG2 stream|text.txt -o out.csv $box
a picture|picture.ppm is a picture|picture.ppm -o out.csv $box
truncated video|truncated YUV4MPEG2 stream: frame 0 has|truncated.y4m -o out.csv $box
key outside the frame|starts at 640, 0, outside the 640 x 360 frame|clip.y4m -o out.csv --start-x 640
key after the video|ends at frame 59, before the key at frame 500|clip.y4m -o out.csv $box --key 500
key outside the frames|key frame 3 lies outside --frames 5:9|clip.y4m -o out.csv $box --key 3 --frames 5:9
malformed frames|--frames wants FIRST:LAST|clip.y4m -o out.csv $box --frames 5
every 0|--every|clip.y4m -o out.csv $box --every 0
min-match above 1|--min-match|clip.y4m -o out.csv $box --min-match 1.5
width below range|--width|clip.y4m -o out.csv --width 39
keys and a rectangle|--start-x excludes --from|clip.y4m -o out.csv --from key.csv --start-x 5
missing keys file|cannot read gone.csv|clip.y4m -o out.csv --from gone.csv
no output named|--output is required|clip.y4m $box
output is the video|out.csv is the input file|out.csv -o out.csv $box
no output folder|there is no folder nowhere|clip.y4m -o nowhere/out.csv $box
too many steps|needs 10001 steps, .*--every 2 fits|long.y4m -o out.csv --width 40 --height 30
CASES
rm -f long.y4m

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

"$tool" sequence track clip.y4m -o out.csv $box --apex-x 20 > stdout.txt 2> stderr.txt ||
  fail "track: exit status $?: $(cat stderr.txt)"
[ -s stderr.txt ] && fail "track: wrote to standard error: $(cat stderr.txt)"
grep -Eq '^out.csv: 60 steps from frame 0 to 59 of clip.y4m \(every 1 frame, lowest match 0\.[89][0-9]\)$' stdout.txt ||
  fail "track: summary: $(cat stdout.txt)"
result=$(accuracy out.csv truth.txt "$x" "$y") || fail "track: off the path: $result"
[ "$(head -1 out.csv | od -An -c | tr -d ' \n')" = "$(printf '%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d\r\n' 0 "$x" "$y" "$w" "$h" 20 0 1 | od -An -c | tr -d ' \n')" ] ||
  fail "track: the key's line: $(head -1 out.csv | od -c)"
[ "$(grep -c $'\r$' out.csv)" -eq 60 ] || fail "track: not 60 CR LF lines"
tr -d '\r' < out.csv | awk -F', *' -v w="$w" -v h="$h" '$4 != w || $5 != h || $6 != 20 || $7 != 0 || $8 != 1 { exit 1 }' ||
  fail "track: a step changed more than the position"
"$tool" sequence check out.csv > check.txt || fail "track: check finds: $(cat check.txt)"
"$tool" render clip.y4m -o followed.y4m --sequence out.csv --range-check off || fail "render following the track: $?"

# Standard input and standard output give the same file.
"$tool" sequence track - -o piped.csv $box --apex-x 20 < clip.y4m > /dev/null || fail "track from a pipe: $?"
cmp -s piped.csv out.csv || fail "track from a pipe differs"
"$tool" sequence track clip.y4m -o - $box --apex-x 20 > stdout.csv 2> stderr.txt || fail "track to stdout: $?"
cmp -s stdout.csv out.csv || fail "track to stdout differs"
grep -q '^-: 60 steps' stderr.txt || fail "track to stdout: summary: $(cat stderr.txt)"

# Every 5th frame from the key at 12, within frames 10 to 40.
"$tool" sequence track clip.y4m -o every.csv $box --frames 10:40 --key 12 --every 5 > /dev/null ||
  fail "track every 5: exit status $?"
[ "$(cut -d, -f1 every.csv | tr -d ' \r' | tr '\n' ' ')" = "12 17 22 27 32 37 " ] ||
  fail "track every 5: frames $(cut -d, -f1 every.csv | tr -d ' \r' | tr '\n' ' ')"

# Keys from a file: the step at the second key is that key, and the steps after it
# follow the content from its rectangle.
key30=$(awk -F', *' '$1 == 30 { printf "30, %d, %d, %d, %d, -40, 10, 0", $2 + 3, $3 - 2, $4, $5 }' out.csv)
printf '0, %d, %d, %d, %d, 0, 0, 1\n%s\n' "$x" "$y" "$w" "$h" "$key30" > keys.csv
"$tool" sequence track clip.y4m -o anchored.csv --from keys.csv > /dev/null || fail "track --from: $?"
[ "$(grep -c . anchored.csv)" -eq 60 ] || fail "track --from: $(grep -c . anchored.csv) steps"
[ "$(sed -n 31p anchored.csv | tr -d '\r')" = "$(printf '%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d' $(echo "$key30" | tr -d ,))" ] ||
  fail "track --from: step at 30: $(sed -n 31p anchored.csv)"
sed -n 32,60p anchored.csv | tr -d '\r' | awk -F', *' '$6 != -40 || $7 != 10 || $8 != 0 { exit 1 }' ||
  fail "track --from: steps after the second key lost its values"
diff <(head -30 anchored.csv) <(head -30 out.csv | sed 's/  20,   0,  1/   0,   0,  1/') > /dev/null ||
  fail "track --from: the first key's steps differ from tracking that key alone"

# Within --frames, the step followed at the first frame is a key there.
"$tool" sequence track clip.y4m -o window.csv --from keys.csv --frames 10:50 > /dev/null || fail "track --from --frames: $?"
[ "$(head -1 window.csv | tr -d '\r')" = "$(printf '%6d, %4d, %4d, %3d, %3d, %3d, %3d, %2d' 10 "$x" "$y" "$w" "$h" 0 0 1)" ] ||
  fail "track --from --frames: first step $(head -1 window.csv)"
[ "$(grep -c . window.csv)" -eq 41 ] || fail "track --from --frames: $(grep -c . window.csv) steps"
[ "$(sed -n 21p window.csv)" = "$(sed -n 31p anchored.csv)" ] || fail "track --from --frames: step at 30"

# A video wider than the Windows editor's range: the positions past 1279 are followed,
# since the range follows the frame (0 to 2199 here), with no warning.
"$make_clip" 2200 300 1 -1 wide-truth.txt > /dev/null || fail "wide: cannot make the clip"
"$make_clip" 2200 300 40 -1 /dev/null | "$tool" sequence track - -o wide.csv \
  $(awk '/^box/ { printf "--start-x %d --start-y %d --width %d --height %d", $2, $3, $4, $5 }' wide-truth.txt) \
  > /dev/null 2> stderr.txt || fail "wide: exit status $?"
[ ! -s stderr.txt ] || fail "wide: $(cat stderr.txt)"
beyond=$(tr -d '\r' < wide.csv | awk -F', *' '$2 > 1279 && $2 < 2200 { n++ } $2 >= 2200 { bad = 1 } END { print bad ? -1 : n + 0 }')
[ "$beyond" -gt 0 ] || fail "wide: $beyond steps past 1279"

# A cover slides over the object: status 3, one line naming the frame, and the steps
# up to the frame before it, every one on the path.
"$tool" sequence track cover.y4m -o covered.csv $box > stdout.txt 2> stderr.txt
status=$?
[ $status -eq 3 ] || fail "covered: exit status $status"
[ "$(wc -l < stderr.txt)" -eq 1 ] || fail "covered: not one line: $(cat stderr.txt)"
lost=$(sed -nE 's/^tolvane: lost the rectangle at frame ([0-9]+) \(match 0\.[0-6][0-9] < 0\.70\); steps written up to frame ([0-9]+)$/\1 \2/p' stderr.txt)
read -r lost_at written_to <<< "$lost"
[ -n "$lost" ] || fail "covered: message: $(cat stderr.txt)"
if [ -n "$lost" ]; then
  [ "$lost_at" -ge "$reaches" ] && [ "$lost_at" -lt "$half" ] ||
    fail "covered: lost at $lost_at, the cover reaches the rectangle at $reaches and hides half at $half"
  [ "$written_to" -eq $((lost_at - 1)) ] || fail "covered: written up to $written_to"
  [ "$(tail -1 covered.csv | cut -d, -f1 | tr -d ' ')" -eq "$written_to" ] || fail "covered: last step $(tail -1 covered.csv)"
  [ "$(grep -c . covered.csv)" -eq "$lost_at" ] || fail "covered: $(grep -c . covered.csv) steps"
fi
result=$(accuracy covered.csv cover-truth.txt "$x" "$y") || fail "covered: off the path: $result"
"$tool" sequence track cover.y4m -o lenient.csv $box --min-match 0.2 > /dev/null 2>&1
[ "$(grep -c . lenient.csv)" -gt "$(grep -c . covered.csv)" ] || fail "covered: --min-match 0.2 went no further"

ls ./*.tmp* > /dev/null 2>&1 && fail "temporary files left behind: $(ls ./*.tmp*)"
[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
