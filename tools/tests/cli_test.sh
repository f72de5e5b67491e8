#!/usr/bin/env bash
# The tolvane command as a user meets it: errors are one line with a non-zero exit and
# leave no output behind; a good render changes only what the filter touches, follows
# a sequence by the stream's frame numbers and writes standard output when asked.
# Usage: cli_test.sh TOLVANE SCRATCH_FOLDER [CASE [ERROR]], CASE one of the case_NAME
# functions below; the case `error` takes the name of one of its errors.
set -u
tool=$1
dir=$2
errors=$(cd "$(dirname "$0")" && pwd)/cli_errors.txt
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Constant bytes: fill COUNT BYTE_OCTAL
fill() { head -c "$1" /dev/zero | tr '\0' "\\$2"; }
# A 4:4:4 stream of W x H mid-grey frames: y4m W H FRAMES
y4m() {
  printf 'YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C444 XYSCSS=444\n' "$1" "$2"
  for _ in $(seq "$3"); do printf 'FRAME\n'; fill $(($1 * $2 * 3)) 200; done
}
# Same bytes in two files over a range: same_bytes A B OFFSET LENGTH
same_bytes() { cmp -s -n "$4" -i "$3:$3" "$1" "$2"; }

setup() {
y4m 64 64 3 > grey.y4m
header_length=$(head -1 grey.y4m | wc -c)
frame_start() { echo $((header_length + $1 * (6 + 64 * 64 * 3) + 6)); }
printf 'not a stream\n' > text.txt
printf 'YUV4MPEG2 W4 Hx C444\n' > bad-header.y4m
printf 'YUV4MPEG2 W4 H4 C420p10 XYSCSS=420P10\nFRAME\n' > deep.y4m
{ y4m 64 64 1; printf 'FRAME\n'; fill 100 200; } > truncated.y4m
printf 'YUV4MPEG2 W4 H4 C444\r\nFRAME\n' > crlf.y4m
printf 'P6 64 48 255\nabc' > short.ppm
printf 'P6 2 1 0\n\0\0\0\0\0\0' > zero-maximum.ppm
printf 'P6 2 1 70000\n' > deep-maximum.ppm
printf 'P5 2\n' > no-height.pgm
printf 'P6\n1 1\n255\n\310\144\040' > colour.ppm
mkdir folder.csv
ln out.y4m hard.y4m 2> /dev/null || { printf 'OLD' > out.y4m && ln out.y4m hard.y4m; }
ln -s out.y4m symbolic.y4m
printf '1, 0, 32, 64, 30, 0, 0, 1\n' > step.csv
printf '0, 0, 0, 40, 30, 0, 0, 0\n30000, 1, 0, 40, 30, 0, 0, 0\n' > wide.csv
mkfifo fifo.csv
: > empty.csv
head -c 5120001 /dev/zero | tr '\0' ' ' > big.csv
printf '0, 10, 20, 300, 100, 5, -5, 1\njunk line\n30,  0, 0, 700, 20, 0, 0, 0\n' > two.csv
printf '0,0,0,40,30,0,0,1\n15,999,0,40,30,0,0,1\nrubbish\n10,50,0,40,30,0,0,1\n20,100,0,40,30,-90,0,0\n' > keys.csv
}

# Errors (cli_errors.txt): name | expected text | arguments (word-split). Each must exit
# non-zero with one line on standard error, in the tool's words (none of the argument
# parser's own), and leave out.y4m as it was (hard.y4m and symbolic.y4m are out.y4m by
# other names). Each is a test of its own: `error NAME` runs that one alone.
case_error() {
  found=0
  while IFS='|' read -r name expect args; do
    [ -z "${1:-}" ] || [ "$name" = "$1" ] || continue
    found=1
    printf 'OLD' > out.y4m
    # shellcheck disable=SC2086
    timeout 20 "$tool" $args > stdout.txt 2> stderr.txt < /dev/null
    status=$?
    [ $status -ne 124 ] || fail "$name: still waiting after 20 s"
    [ $status -ne 0 ] || fail "$name: exit status 0"
    [ "$(wc -l < stderr.txt)" -eq 1 ] || fail "$name: not one line: $(cat stderr.txt)"
    grep -q "^tolvane: error: .*$expect" stderr.txt || fail "$name: '$(cat stderr.txt)' lacks '$expect'"
    grep -Eiq 'required but received|not expected|Could not convert|not in \{|A subcommand' stderr.txt &&
      fail "$name: the parser's own words: $(cat stderr.txt)"
    [ "$(cat out.y4m)" = OLD ] || fail "$name: out.y4m was changed"
    ls out.y4m.tmp* > /dev/null 2>&1 && fail "$name: temporary file left behind"
  done < <(grep -v '^#' "$errors")
  [ -z "${1:-}" ] || [ $found -eq 1 ] || fail "no error named '$1' in $errors"
  [ -e nowhere ] && fail "a missing output folder was made"
  ls out.png out.ppm out.pgm out.jpg out out.csv other.y4m > /dev/null 2>&1 && fail "a refused output was written"
  [ -L symbolic.y4m ] || fail "symbolic.y4m is no longer a link"
}

# Every command reads its options alike: the same words for the same mistake and exit
# status 2 for every bad option or bad combination of them (1 is for failed work).
# Arguments after the command: args | expected message.
case_options() {
{ printf 'YUV4MPEG2 W64 H64 F25:1 Ip A1:1 C444 XYSCSS=444\nFRAME\n'; head -c 12288 /dev/urandom; } > noise.y4m
for command in "render grey.y4m -o out.y4m" "frei0r-params" "sequence track noise.y4m -o out.csv"; do
  while IFS='|' read -r args expect; do
    [ -n "$args" ] || continue
    # shellcheck disable=SC2086
    "$tool" $command $args > /dev/null 2> stderr.txt < /dev/null
    status=$?
    [ $status -eq 2 ] || fail "$command $args: exit status $status, not 2"
    [ "$(cat stderr.txt)" = "tolvane: error: $expect" ] || fail "$command $args: '$(cat stderr.txt)'"
  done <<'CASES'
--height 1.5|--height: 1.5 is not an integer
--width 39|--width: 39 is outside 40 to 2730
--start-x 0x10|--start-x: 0x10 is not an integer
--apex-x 91|--apex-x: 91 is outside -90 to 90
--spherical maybe|--spherical: 'maybe' is not one of on, off
CASES
done
while IFS='|' read -r args expect; do
  # shellcheck disable=SC2086
  "$tool" $args > /dev/null 2> stderr.txt < /dev/null
  status=$?
  [ $status -eq 2 ] || fail "$args: exit status $status, not 2"
  [ "$(cat stderr.txt)" = "tolvane: error: $expect" ] || fail "$args: '$(cat stderr.txt)'"
done <<'CASES'
sequence plot step.csv -o out.png --frames 5:1|--frames 5:1: the last frame comes before the first
sequence track noise.y4m -o out.csv --start-x 0 --start-y 0 --width 40 --height 30 --frames 5:1|--frames 5:1: the last frame comes before the first
sequence track noise.y4m -o out.csv --every 1.5|--every: 1.5 is not an integer
sequence track noise.y4m -o out.csv --min-confidence 2|--min-confidence: 2 is outside 0 to 1
sequence track noise.y4m -o out.csv --width 40|the rectangle is needed: --start-x, --start-y, --width and --height at the key (or --from a sequence file); see tolvane sequence track --help
frei0r-params --fps 0 --sequence step.csv|--fps: '0' is no frame rate; give frames a second as a number (25, 29.97) or a ratio (30000/1001), above 0 and at most 1000000
frei0r-params --size 0x0|--size: '0x0' is no frame size; give WIDTHxHEIGHT, as 1366x768, each from 1 to 32767
render - -o out.y4m --sequence -|standard input cannot be both the video and the sequence
sequence track - -o out.csv --from -|standard input cannot be both the video and the sequence
CASES
# A leading zero is decimal in every command: --start-x 010 is 10.
[ "$("$tool" frei0r-params --start-x 010)" = "$("$tool" frei0r-params --start-x 10)" ] ||
  fail "frei0r-params --start-x 010 is not 10"
if "$tool" sequence track noise.y4m -o octal.csv --start-x 010 --start-y 0 --width 40 --height 30 > /dev/null 2>&1; then
  [ "$(cut -d, -f2 octal.csv | tr -d ' \r')" = 10 ] || fail "sequence track --start-x 010: $(cat octal.csv)"
elif "$tool" sequence track noise.y4m -o octal.csv --start-x 10 --start-y 0 --width 40 --height 30 2>&1 |
  grep -q 'does not track'; then
  :  # a tool without tracking
else
  fail "sequence track --start-x 010: exit status $?"
fi
}

# Standard input that is the output file, and outputs that are symbolic links: the link
# stays and the file it names is written (a link to no file yet creates that file).
case_links() {
y4m 64 64 1 > copy.y4m
cp copy.y4m copy-before.y4m
"$tool" render - -o copy.y4m < copy.y4m 2> stderr.txt && fail "stdin is the output: exit status 0"
grep -q '^tolvane: error: the output copy.y4m is the input file -' stderr.txt ||
  fail "stdin is the output: $(cat stderr.txt)"
cmp -s copy.y4m copy-before.y4m || fail "stdin is the output: the file changed"
mkdir linked
ln -s linked/target.y4m link.y4m
ln -s ../copy.y4m linked/relative.y4m
for output in link.y4m linked/relative.y4m; do
  "$tool" render grey.y4m -o "$output" --start-y 0 --height 30 || fail "render to the link $output: exit $?"
  [ -L "$output" ] || fail "render to the link $output: the link was replaced"
done
cmp -s linked/target.y4m copy.y4m || fail "render through links: the files differ"
"$tool" render grey.y4m -o grey-direct.y4m --start-y 0 --height 30
cmp -s grey-direct.y4m copy.y4m || fail "render through a link differs from a direct render"
ln -s linked/target.csv link.csv
"$tool" sequence tween step.csv -o link.csv > /dev/null || fail "tween to a link: exit $?"
[ -L link.csv ] && grep -q '^     1,' linked/target.csv || fail "tween to a link: $(ls -l link.csv)"
ls ./*.tmp* linked/*.tmp* > /dev/null 2>&1 && fail "temporary files left behind beside the links"
}

# Past the Windows editor's ranges on a frame wider than the module's band: a step of a
# sequence draws what the same values given as options draw, and a rectangle taller than
# the band is said in one line.
case_beyond_band() {
{ printf 'YUV4MPEG2 W3000 H300 F25:1 Ip A1:1 C420jpeg\n'; for _ in 1 2; do printf 'FRAME\n'; head -c 1350000 /dev/urandom; done; } > wide4k.y4m
printf '0, 2500, 20, 480, 250, 30, -20, 1\n' > beyond.csv
"$tool" render wide4k.y4m -o by-options.y4m --range-check off --start-x 2500 --start-y 20 \
  --width 480 --height 250 --apex-x 30 --apex-y -20 || fail "beyond the band: exit status $?"
"$tool" render wide4k.y4m -o by-sequence.y4m --range-check off --sequence beyond.csv \
  2> stderr.txt || fail "beyond the band, sequence: exit status $?"
grep -q 'outside the trackbar ranges' stderr.txt || fail "beyond the band: no range warning: $(cat stderr.txt)"
cmp -s by-options.y4m by-sequence.y4m || fail "beyond the band: the sequence draws otherwise"
cmp -s by-options.y4m wide4k.y4m && fail "beyond the band: nothing drawn"
printf '0, 100, 0, 300, 280, 0, 0, 1\n' > tall.csv
"$tool" render wide4k.y4m -o tall.y4m --range-check off --sequence tall.csv 2> stderr.txt ||
  fail "taller than the band: exit status $?"
[ "$(grep -c 'rows tall is warped in its top 256 rows only' stderr.txt)" -eq 1 ] ||
  fail "taller than the band: $(cat stderr.txt)"
}

# A good render writes the stream's header back and changes only the rectangle's rows:
# frame 0 by the live values (rows 0-29), frames 1 and 2 by the step at frame 1 (rows
# 32-61). Standard error stays empty when it is not a terminal.
case_render_rows() {
"$tool" render grey.y4m -o out.y4m --start-y 0 --height 30 --sequence step.csv 2> stderr.txt ||
  fail "sequence render: exit status $?"
[ -s stderr.txt ] && fail "sequence render: wrote to standard error: $(cat stderr.txt)"
[ "$(stat -c %s out.y4m)" -eq "$(stat -c %s grey.y4m)" ] || fail "sequence render: size differs"
same_bytes grey.y4m out.y4m 0 "$header_length" || fail "sequence render: header differs"
check_rows() {  # check_rows FRAME FIRST_ROW ROW_COUNT same|changed (luma rows of 64 bytes)
  local offset=$(($(frame_start "$1") + $2 * 64)) length=$(($3 * 64))
  if same_bytes grey.y4m out.y4m "$offset" "$length"; then
    [ "$4" = same ] || fail "frame $1 rows $2+$3: unchanged"
  else
    [ "$4" = changed ] || fail "frame $1 rows $2+$3: changed"
  fi
}
check_rows 0 0 30 changed
check_rows 0 30 34 same
check_rows 1 0 32 same
check_rows 1 32 30 changed
check_rows 1 62 2 same
check_rows 2 0 32 same
check_rows 2 32 30 changed

# Standard input to standard output gives the same bytes as file to file.
"$tool" render - -o - --start-y 0 --height 30 --sequence step.csv < grey.y4m > piped.y4m ||
  fail "pipe render: exit status $?"
cmp -s piped.y4m out.y4m || fail "pipe render differs from the file render"
"$tool" render - -o /dev/stdout --start-y 0 --height 30 --sequence step.csv < grey.y4m | cat > piped.y4m ||
  fail "render to /dev/stdout, a pipe: exit status $?"
cmp -s piped.y4m out.y4m || fail "render to /dev/stdout, a pipe, differs from the file render"
}

# Pictures: a PPM's rows above the rectangle come back byte for byte; a PNG with the
# rectangle right of the frame comes back whole, through stb, byte for byte.
case_pictures() {
{ printf 'P6\n16 40\n255\n'; for i in $(seq 640); do printf '\310\144\040'; done; } > in.ppm
"$tool" render in.ppm -o out.ppm --range-check off --start-y 8 --height 30 ||
  fail "ppm render: exit status $?"
ppm_header=$(printf 'P6\n16 40\n255\n' | wc -c)
same_bytes in.ppm out.ppm 0 $((ppm_header + 8 * 16 * 3)) || fail "ppm: rows above the rectangle changed"
}

# The demo's pictures, and an untouched PNG of them through stb.
case_demo() {
"$tool" demo card > /dev/null || fail "demo: exit status $?"
for f in test-card range-check warp contact-sheet clip-00 clip-11 tween-00 tween-11 sequence-plot \
  track-00 track-11; do
  [ "$(head -c 4 "card/$f.png" | tail -c 3)" = PNG ] || fail "demo: card/$f.png is not a PNG"
done
# The sample is keyed at frames 0, 3, 6 and 9: the tweened clip renders the keys' frames
# (and those after the last key) as the stepped one does, and the frames between otherwise.
for n in 00 03 06 09 11; do
  cmp -s "card/clip-$n.png" "card/tween-$n.png" || fail "demo: tweened frame $n differs from the key"
done
for n in 01 02 04 05 07 08; do
  cmp -s "card/clip-$n.png" "card/tween-$n.png" && fail "demo: tweened frame $n equals the stepped one"
done
# The tracked clip follows its own written sequence, one step a frame, moving.
[ "$(grep -c . card/demo_tracked.csv)" -eq 48 ] || fail "demo: tracked steps: $(grep -c . card/demo_tracked.csv)"
[ "$(head -1 card/demo_tracked.csv | cut -d, -f2)" != "$(tail -1 card/demo_tracked.csv | cut -d, -f2)" ] ||
  fail "demo: the tracked rectangle did not move"
cmp -s card/track-00.png card/track-11.png && fail "demo: the tracked clip does not change"
"$tool" render card/test-card.png -o same.png --start-x 1279 || fail "png render: exit $?"
cmp -s card/test-card.png same.png || fail "png: an untouched picture changed"
"$tool" render card/test-card.png -o warped.png --range-check off --start-x 100 ||
  fail "png warp render: exit $?"
cmp -s card/warp.png warped.png && fail "png: the warp changed nothing"
}

# The sequence command lists what the module's parser takes, and warns about values
# outside the trackbar ranges.
case_listing() {
"$tool" sequence two.csv > listing.txt 2> warnings.txt || fail "sequence: exit status $?"
grep -q '^two.csv: 2 steps' listing.txt || fail "sequence: header: $(cat listing.txt)"
grep -Eq '^ +1 +0 +10 +20 +300 +100 +5 +-5 +on$' listing.txt || fail "sequence: step 1: $(cat listing.txt)"
grep -Eq '^ +2 +30 +0 +0 +700 +20 +0 +0 +off$' listing.txt || fail "sequence: step 2: $(cat listing.txt)"
[ "$(cat warnings.txt)" = 'tolvane: warning: two.csv: 1 line is read otherwise than it reads, the first on line 2; tolvane sequence check two.csv says what the module reads
tolvane: warning: two.csv: 2 values outside the trackbar ranges, the first on line 3 (step 2, frame 30: width 700, range 40 to 600)' ] ||
  fail "sequence: warnings: $(cat warnings.txt)"
"$tool" sequence - < two.csv > listing.txt 2> warnings.txt || fail "sequence -: exit status $?"
grep -q '^standard input: 2 steps' listing.txt || fail "sequence -: header: $(cat listing.txt)"
grep -q '^tolvane: warning: standard input: 2 values outside' warnings.txt || fail "sequence -: $(cat warnings.txt)"
}

# Every command that reads a sequence says, in one line each, what the module does not
# read: the lines after its 10000th step, those after a Ctrl-Z, values outside the ranges.
case_unread_lines() {
for i in $(seq 0 10001); do printf '%d, 0, 0, 40, 30, 0, 0, 0\r\n' "$i"; done > long.csv
{ printf '0, 0, 0, 40, 30, 0, 0, 0\r\n1, 0, 0, 700, 30, 0, 0, 0\r\n\032'; printf '2, 0, 0, 40, 30, 0, 0, 0\r\n%.0s' 1 2 3; } > ctrlz.csv
full_warning='long.csv: 2 lines after the 10000th step are not read (the module.s table is full), the first on line 10001$'
ctrlz_warning='ctrlz.csv: 3 lines are not read after the Ctrl-Z byte (0x1A) on line 3, which ends a file read in text mode$'
range_warning='ctrlz.csv: 1 value outside the trackbar ranges, the first on line 2 (step 2, frame 1: width 700, range 40 to 600)$'
while IFS='|' read -r name file args; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  "$tool" $args > /dev/null 2> warnings.txt < /dev/null || fail "$name: exit status $?"
  if [ "$file" = long.csv ]; then
    [ "$(wc -l < warnings.txt)" -eq 1 ] && grep -q "^tolvane: warning: $full_warning" warnings.txt ||
      fail "$name: $(cat warnings.txt)"
  else
    [ "$(wc -l < warnings.txt)" -eq 2 ] && grep -q "^tolvane: warning: $ctrlz_warning" warnings.txt &&
      grep -q "^tolvane: warning: $range_warning" warnings.txt || fail "$name: $(cat warnings.txt)"
  fi
done <<'CASES'
list|long.csv|sequence long.csv
list|ctrlz.csv|sequence ctrlz.csv
tween|long.csv|sequence tween long.csv -o out.csv --every 5
shift|ctrlz.csv|sequence shift ctrlz.csv -o out.csv --by 3
plot|long.csv|sequence plot long.csv -o out.png
render|ctrlz.csv|render grey.y4m -o out.y4m --sequence ctrlz.csv
frei0r-params|long.csv|frei0r-params --sequence long.csv
CASES
"$tool" sequence shift long.csv -o out.csv --by 0 2> /dev/null | grep -q '10000 of 10000 steps' ||
  fail "shift long.csv: summary"
# frei0r-params refuses a sequence file that cannot be read.
for bad in missing.csv folder.csv; do
  "$tool" frei0r-params --sequence "$bad" > stdout.txt 2> stderr.txt && fail "frei0r-params $bad: exit status 0"
  [ -s stdout.txt ] && fail "frei0r-params $bad: printed parameters"
  grep -q "^tolvane: error: cannot read $bad" stderr.txt || fail "frei0r-params $bad: $(cat stderr.txt)"
done
}

# Shift: one warning line for the steps moved past frame 2147483647, singular for one.
case_shift_past_end() {
printf '0,0,0,40,30,0,0,0\n2147483000,0,0,40,30,0,0,0\n2147483600,0,0,40,30,0,0,0\n' > end.csv
while IFS='|' read -r by warning summary; do
  "$tool" sequence shift end.csv -o out.csv --by "$by" > stdout.txt 2> stderr.txt || fail "shift --by $by: exit $?"
  [ "$(cat stderr.txt)" = "$warning" ] || fail "shift --by $by: '$(cat stderr.txt)'"
  [ "$(cat stdout.txt)" = "out.csv: $summary of 3 steps of end.csv, moved by $by" ] || fail "shift --by $by: $(cat stdout.txt)"
done <<'CASES'
47||3
48|tolvane: warning: 1 step would start after frame 2147483647 and was dropped|2
648|tolvane: warning: 2 steps would start after frame 2147483647 and were dropped|1
CASES
}

# Tween: the keys (the step at 15 is hidden by the later one at 10) come back exactly
# at their frames, in the module's own line format, with steps between them every N
# frames; keys already N frames apart tween to themselves.
case_tween() {
"$tool" sequence tween keys.csv -o tween.csv --every 5 > tween.txt || fail "tween: exit status $?"
grep -q '^tween.csv: 5 steps between 3 keys of keys.csv (every 5 frames, linear)$' tween.txt ||
  fail "tween: summary: $(cat tween.txt)"
printf '%s\r\n' '     0,    0,    0,  40,  30,   0,   0,  1' '     5,   25,    0,  40,  30,   0,   0,  1' \
  '    10,   50,    0,  40,  30,   0,   0,  1' '    15,   75,    0,  40,  30, -45,   0,  1' \
  '    20,  100,    0,  40,  30, -90,   0,  0' > tween-expected.csv
cmp -s tween.csv tween-expected.csv || fail "tween: $(cat -A tween.csv)"
mkdir spool
TMPDIR=$PWD/spool "$tool" sequence tween - -o again.csv --every 5 < keys.csv > tween.txt || fail "tween -: exit $?"
cmp -s tween.csv again.csv || fail "tween -: differs from the file's tween"
grep -q 'between 3 keys of standard input' tween.txt || fail "tween -: $(cat tween.txt)"
[ -z "$(ls spool)" ] || fail "tween -: the spooled input was left behind: $(ls spool)"
"$tool" sequence tween tween.csv -o again.csv --every 5 > /dev/null || fail "tween again: exit $?"
"$tool" sequence tween tween.csv -o again.csv --every 5 --ease smooth > /dev/null || fail "tween smooth: $?"
cmp -s tween.csv again.csv || fail "tween: keys five frames apart did not tween to themselves"
}

# Shift there and back gives the module's own save of the file; shifting before frame
# 0 keeps the step followed at 0.
case_shift() {
"$tool" sequence tween keys.csv -o tween.csv --every 5 > /dev/null || fail "tween: exit status $?"
"$tool" sequence shift tween.csv -o later.csv --by 7 > /dev/null || fail "shift: exit status $?"
grep -q '^     7,    0,' later.csv || fail "shift: first step: $(head -1 later.csv)"
"$tool" sequence shift later.csv -o back.csv --by -7 > /dev/null || fail "shift back: exit $?"
cmp -s back.csv tween.csv || fail "shift: there and back differs"
"$tool" sequence shift tween.csv -o earlier.csv --by -12 > shift.txt || fail "shift -12: exit $?"
grep -q '^earlier.csv: 3 of 5 steps of tween.csv, moved by -12$' shift.txt || fail "shift: $(cat shift.txt)"
printf '%s\r\n' '     0,   50,    0,  40,  30,   0,   0,  1' '     3,   75,    0,  40,  30, -45,   0,  1' \
  '     8,  100,    0,  40,  30, -90,   0,  0' > earlier-expected.csv
cmp -s earlier.csv earlier-expected.csv || fail "shift -12: $(cat -A earlier.csv)"
"$tool" sequence shift keys.csv -o - --by 1 > piped.csv 2> /dev/null || fail "shift to stdout: $?"
[ "$(head -c 8 piped.csv)" = '     1, ' ] || fail "shift to stdout: $(head -1 piped.csv)"
}

# Check: exit status 1 with the findings, 0 for a clean file, 2 for an error; each finding
# names the line and what the module reads.
case_check() {
"$tool" sequence tween keys.csv -o tween.csv --every 5 > /dev/null || fail "tween: exit status $?"
"$tool" sequence check keys.csv > check.txt; status=$?
[ $status -eq 1 ] || fail "check: exit status $status"
grep -q '^line 3: skipped: no number, a step needs 8$' check.txt || fail "check: $(cat check.txt)"
grep -q '^line 2: step 2 (frame 15) is never followed: step 3 (frame 10) on line 4' check.txt ||
  fail "check: hidden step: $(cat check.txt)"
grep -q '^keys.csv: 4 steps, 2 findings$' check.txt || fail "check: summary: $(cat check.txt)"
"$tool" sequence check two.csv > check.txt; [ $? -eq 1 ] || fail "check two.csv: exit status 0"
grep -q '^line 3: step 2 (frame 30): "横幅  " (--width) 700 is outside' check.txt ||
  fail "check: range: $(cat check.txt)"
"$tool" sequence check tween.csv > check.txt || fail "check clean: exit status $?"
[ "$(cat check.txt)" = 'tween.csv: 5 steps, nothing found' ] || fail "check clean: $(cat check.txt)"
"$tool" sequence check - < tween.csv > check.txt || fail "check -: exit status $?"
[ "$(cat check.txt)" = 'standard input: 5 steps, nothing found' ] || fail "check -: $(cat check.txt)"
for bad in gone.csv folder.csv; do
  "$tool" sequence check "$bad" > check.txt 2> stderr.txt; status=$?
  [ $status -eq 2 ] || fail "check $bad: exit status $status"
  grep -q "^tolvane: error: cannot read $bad" stderr.txt || fail "check $bad: $(cat stderr.txt)"
done
printf '0,100,100,200,120,0,-0.5,0\r\n0 0 0 200 120 0 0 1\r5 0 0 200 120 0 0 0\r\n99999999999, 0, 0, 200, 120, 0, 0, 7\r\n' > odd.csv
"$tool" sequence check odd.csv > check.txt; status=$?
[ $status -eq 1 ] || fail "check odd.csv: exit status $status"
for expect in '^line 1: "-0.5" is not an integer; it is read as 0 and 5 .* spherical 5 (on)$' \
  '^line 2: 1 CR without LF does not end a line for the module, which reads 2 lines as one;' \
  '^line 3: 99999999999 is read as 1215752191 (numbers wrap at 32 bits); .* is 7, which the module takes for on' \
  '^odd.csv: 3 steps, 4 findings$'; do
  grep -q -- "$expect" check.txt || fail "check odd.csv lacks $expect: $(cat check.txt)"
done
}

# Plot: PNG 1280 wide (the size in the IHDR chunk), SVG for a name ending in .svg.
case_plot() {
"$tool" sequence plot keys.csv -o plot.png --frames -5:30 || fail "plot: exit status $?"
[ "$(od -An -tx1 -j16 -N4 plot.png | tr -d ' ')" = 00000500 ] || fail "plot: not 1280 wide"
"$tool" sequence plot keys.csv -o plot.svg || fail "plot svg: exit status $?"
grep -q '<svg .*width="1280"' plot.svg || fail "plot svg: $(head -2 plot.svg)"
grep -q '>横幅  </text>' plot.svg || fail "plot svg: no width label"
# The SVG is well-formed XML whatever the file's name: bytes that are not UTF-8 are
# replaced, markup characters escaped (read by python3's XML parser).
odd_name=$'odd\xff\x89\xa1 & <name>.csv'
cp keys.csv "$odd_name"
"$tool" sequence plot "$odd_name" -o odd.svg || fail "plot odd name: exit status $?"
"$tool" sequence plot - -o stdin.svg --full-range < keys.csv || fail "plot -: exit status $?"
for svg in odd.svg stdin.svg plot.svg; do
  python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' "$svg" 2> xml.txt ||
    fail "$svg is not well-formed XML: $(cat xml.txt)"
done
grep -qF $'>odd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd &amp; &lt;name&gt;.csv: 4 steps' odd.svg ||
  fail "plot odd name: title: $(grep -m1 -a 'odd' odd.svg)"
grep -q '>standard input: 4 steps, frames .*, trackbar ranges</text>' stdin.svg || fail "plot -: title"
ls ./*.tmp* > /dev/null 2>&1 && fail "sequence tools: temporary files left behind: $(ls ./*.tmp*)"
}

# The registration and the help, read from the module's table.
case_info_and_help() {
"$tool" info > info.txt || fail "info: exit status $?"
grep -q '^name: Zelvar用$' info.txt || fail "info: name: $(head -1 info.txt)"
grep -q -- '--apex-x .*"頂点X(%)"  -90 to 90, default 0' info.txt || fail "info: apex-x"
grep -q -- '--range-check "\*有効範囲確認(座標合せの時用)"  default on' info.txt || fail "info: range-check"
"$tool" render --help > help.txt || fail "help: exit status $?"
for option in 'start-x.*0 to 8191, default 0' 'start-y.*0 to 4319, default 0' \
  'width.*40 to 2730, default 200' 'height.*30 to 256, default 120' \
  'apex-x.*-90 to 90, default 0' 'apex-y.*-90 to 90, default 0' \
  'range-check.*default on' 'spherical.*default on' 'sequence' 'threads N.*default: the'; do
  grep -q -- "--$option" help.txt || fail "help lacks --$option"
done
}

# frei0r-params: the NTSC rates by their usual names are the ratios; the frame rate
# parameter is fps / 1000000 (ffmpeg passes milliseconds).
case_frei0r_params() {
for pair in 23.976=24000/1001 29.97=30000/1001 59.94=60000/1001 30=60/2; do
  a=$("$tool" frei0r-params --sequence step.csv --fps "${pair%%=*}")
  b=$("$tool" frei0r-params --sequence step.csv --fps "${pair#*=}")
  [ "$a" = "$b" ] || fail "frei0r-params --fps ${pair%%=*} gives '$a', ${pair#*=} '$b'"
done
"$tool" frei0r-params --sequence step.csv --fps 30000/1001 | grep -q '|2.997002997002997e-05$' ||
  fail "frei0r-params --fps 30000/1001: $("$tool" frei0r-params --sequence step.csv --fps 30000/1001)"
}

# Standard output that cannot be written is an error for every command that prints,
# whatever the command's other exit statuses (check's errors are 2).
case_full_output() {
while IFS='|' read -r expect args; do
  [ -n "$args" ] || continue
  # shellcheck disable=SC2086
  "$tool" $args > /dev/full 2> stderr.txt < /dev/null; status=$?
  [ $status -eq "$expect" ] || fail "$args > /dev/full: exit status $status"
  grep -q '^tolvane: error: cannot write standard output: No space left on device$' stderr.txt ||
    fail "$args > /dev/full: $(cat stderr.txt)"
done <<'CASES'
1|info
1|sequence step.csv
2|sequence check step.csv
1|frei0r-params --sequence step.csv
1|sequence tween step.csv -o -
1|render colour.ppm -o -
CASES
}

# A file that does not fit the disk (here, the file size limit) is an error, and the
# file it would replace stays whole and no temporary file is left: every write, the
# flush and the close are checked before anything moves into place.
case_size_limit() {
head -c 3000 /dev/zero | tr '\0' '\310' | { printf 'P6\n40 25\n255\n'; cat; } > wide.ppm
printf 'OLD' > full.ppm
(ulimit -f 1 && trap '' XFSZ && exec "$tool" render wide.ppm -o full.ppm) > /dev/null 2> stderr.txt &&
  fail "over the size limit: exit status 0"
grep -q "^tolvane: error: cannot write full.ppm: File too large" stderr.txt || fail "over the size limit: $(cat stderr.txt)"
[ "$(cat full.ppm)" = OLD ] || fail "over the size limit: the old file was replaced"
ls full.ppm.tmp* > /dev/null 2>&1 && fail "over the size limit: temporary file left behind"
}

# Output names are told apart by their extension in any case.
case_output_names() {
"$tool" render colour.ppm -o UPPER.PNG || fail "render to .PNG: exit status $?"
[ "$(head -c 4 UPPER.PNG | tail -c 3)" = PNG ] || fail "render to .PNG: not a PNG"
"$tool" sequence tween step.csv -o UPPER.CSV > /dev/null || fail "tween to .CSV: exit status $?"
grep -q '^     1,' UPPER.CSV || fail "tween to .CSV: $(cat UPPER.CSV)"
# A picture to standard output keeps its own format.
"$tool" render colour.ppm -o - > piped.out || fail "render picture to -: exit status $?"
[ "$(head -c 2 piped.out)" = P6 ] || fail "render picture to -: $(head -c 8 piped.out | od -c)"
}

# Process substitution, a pipe and a FIFO with a writer are read once, as a file is: the
# same steps, the same output.
case_read_once() {
"$tool" sequence tween keys.csv -o tween.csv --every 5 > /dev/null || fail "tween: exit status $?"
"$tool" sequence check keys.csv > check-file.txt
"$tool" sequence check <(cat keys.csv) > check-sub.txt; status=$?
[ $status -eq 1 ] || fail "check <(...): exit status $status"
[ "$(sed '$d' check-sub.txt)" = "$(sed '$d' check-file.txt)" ] || fail "check <(...): $(cat check-sub.txt)"
tail -1 check-sub.txt | grep -q ': 4 steps, 2 findings$' || fail "check <(...): $(tail -1 check-sub.txt)"
"$tool" sequence tween <(cat keys.csv) -o sub.csv --every 5 > /dev/null || fail "tween <(...): exit $?"
cmp -s sub.csv tween.csv || fail "tween <(...): differs from the file's tween"
"$tool" sequence shift <(cat keys.csv) -o sub.csv --by 1 > /dev/null || fail "shift <(...): exit $?"
"$tool" sequence shift keys.csv -o file.csv --by 1 > /dev/null
cmp -s sub.csv file.csv || fail "shift <(...): differs from the file's shift"
"$tool" render grey.y4m -o sub.y4m --sequence <(cat step.csv) 2> /dev/null || fail "render --sequence <(...): $?"
"$tool" render grey.y4m -o file.y4m --sequence step.csv 2> /dev/null
cmp -s sub.y4m file.y4m || fail "render --sequence <(...): differs from the file's render"
mkfifo written.fifo
cat keys.csv > written.fifo &
"$tool" sequence check written.fifo > check-fifo.txt
wait
tail -1 check-fifo.txt | grep -q '^written.fifo: 4 steps, 2 findings$' || fail "check a FIFO with a writer: $(cat check-fifo.txt)"
}

# What a file is made of is named: a byte-order mark (which the module reads past) is
# left out of the words quoted, UTF-16 is said with what to do, and the listing and
# render point at the check for lines the module reads otherwise, such as CR-only ends.
case_file_kinds() {
printf '\357\273\2770, 0, 0, 40, 30, 0, 0, 0\r\n' > bom.csv
"$tool" sequence check bom.csv > check.txt || fail "check bom.csv: exit status $?"
[ "$(cat check.txt)" = 'bom.csv: 1 step, nothing found; the file starts with a UTF-8 byte-order mark, which the module reads past' ] ||
  fail "check bom.csv: $(cat check.txt)"
printf '\357\273\277x0, 0, 0, 40, 30, 0, 0, 0\r\n' > bom-word.csv
"$tool" sequence check bom-word.csv > check.txt
grep -q '^line 1: "x0" is read as 0;' check.txt || fail "check bom-word.csv: $(cat check.txt)"
iconv -f UTF-8 -t UTF-16 keys.csv > utf16.csv
"$tool" sequence check utf16.csv > check.txt; [ $? -eq 1 ] || fail "check utf16.csv: exit status 0"
[ "$(sed -n 1p check.txt)" = 'line 1: the file is UTF-16 text, which the module does not read (it reads bytes, and the NUL beside each character ends every line, so no step is read); save it as UTF-8 or ANSI text, or convert it: iconv -f UTF-16 -t UTF-8' ] &&
  [ "$(wc -l < check.txt)" -eq 2 ] || fail "check utf16.csv: $(cat check.txt)"
iconv -f UTF-8 -t UTF-16LE keys.csv > utf16le.csv
"$tool" sequence utf16le.csv > /dev/null 2> warnings.txt
[ "$(sed -n 1p warnings.txt)" = 'tolvane: warning: utf16le.csv is UTF-16 text, which the module does not read (it reads bytes, and the NUL beside each character ends every line, so no step is read); save it as UTF-8 or ANSI text, or convert it: iconv -f UTF-16 -t UTF-8' ] ||
  fail "list utf16le.csv: $(cat warnings.txt)"
grep -q 'holds no step the module reads (tolvane sequence check utf16le.csv says why)' warnings.txt ||
  fail "list utf16le.csv: the empty table is not said: $(cat warnings.txt)"
printf '0, 0, 0, 40, 30, 0, 0, 0\r5, 1, 0, 40, 30, 0, 0, 0\r9, 2, 0, 40, 30, 0, 0, 0\r' > cr-only.csv
for args in "sequence cr-only.csv" "render grey.y4m -o cr.y4m --sequence cr-only.csv"; do
  # shellcheck disable=SC2086
  "$tool" $args > /dev/null 2> warnings.txt || fail "$args: exit status $?"
  [ "$(cat warnings.txt)" = 'tolvane: warning: cr-only.csv: 1 line is read otherwise than it reads, the first on line 1; tolvane sequence check cr-only.csv says what the module reads' ] ||
    fail "$args: $(cat warnings.txt)"
done
"$tool" render grey.y4m -o cr.y4m --sequence empty.csv 2> warnings.txt || fail "render empty.csv: exit $?"
[ "$(cat warnings.txt)" = 'tolvane: warning: empty.csv holds no step the module reads; the option values apply (tolvane sequence check empty.csv says why)' ] ||
  fail "render empty.csv: $(cat warnings.txt)"
}

# A PNG cut short says why it cannot be decoded.
case_cut_png() {
python3 - << 'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
head = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0))
data = chunk(b'IDAT', zlib.compress(b'\0' + b'\x80' * 6 + b'\0' + b'\x80' * 6))
open('no-end.png', 'wb').write(head + data)
open('no-data.png', 'wb').write(head)
PY
while IFS='|' read -r file expect; do
  "$tool" render "$file" -o cut.png 2> stderr.txt && fail "$file: exit status 0"
  [ "$(cat stderr.txt)" = "tolvane: error: $file: cannot decode the picture: $expect" ] || fail "$file: $(cat stderr.txt)"
done <<'CASES'
no-end.png|the PNG is cut short: its image data ends without the IEND chunk
no-data.png|the PNG holds no image data (no IDAT chunk)
CASES
}

# On a terminal the progress line counts the frames, and is ended before an error or
# the shell's word on a signal starts a line of its own.
case_terminal() {
if command -v script > /dev/null; then
  script -qec "'$tool' render grey.y4m -o tty.y4m" /dev/null > tty.txt 2>&1
  grep -q 'frame 3 of 3' tty.txt || fail "no progress line on a terminal: $(cat tty.txt)"
  script -qec "'$tool' render truncated.y4m -o tty.y4m" /dev/null > tty.txt 2>&1
  grep -q 'frame 1' tty.txt || fail "truncated, on a terminal: no progress line: $(cat -A tty.txt)"
  tr '\r' '\n' < tty.txt | grep -q '^tolvane: error: truncated' ||
    fail "truncated, on a terminal: the error does not start a line: $(cat -A tty.txt)"
  mkfifo stalled.fifo
  {
    cat grey.y4m
    exec sleep 30
  } > stalled.fifo &
  feeder=$!
  script -qec "'$tool' render - -o tty.y4m < stalled.fifo & echo \$! > render.pid; wait \$!; echo status \$?" \
    /dev/null > tty.txt 2>&1 &
  session=$!
  for _ in $(seq 100); do grep -q 'frame' tty.txt && break; sleep 0.1; done
  kill -TERM "$(cat render.pid)"
  wait $session
  kill $feeder 2> /dev/null
  tr '\r' '\n' < tty.txt | grep -q '^status 143' ||
    fail "signal, on a terminal: the shell's word does not start a line: $(cat -A tty.txt)"
else
  echo "script (util-linux) is not installed"
  exit 77
fi
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:3}"
