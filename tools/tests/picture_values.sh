#!/usr/bin/env bash
# Pictures as tolvane reads them, against a table of their right 8-bit values: PGM and
# PPM of any maximum value (16-bit samples big-endian), each sample scaled to 0-255 and
# rounded to nearest, halves up; 16-bit PNG rounded the same way. The table itself is
# checked against ImageMagick's and ffmpeg's readings wherever those two agree: those
# readers cut many samples down where tolvane rounds, so where the exact value's
# fraction is one half or more the table may be one above their reading, and must equal
# it everywhere else.
# Usage: picture_values.sh TOLVANE SCRATCH_FOLDER [CASE]; the case `table` exits 77
# (skipped) after its checks when ImageMagick or ffmpeg is missing.
set -u
tool=$1
dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
readers=yes
command -v convert > /dev/null && command -v ffmpeg > /dev/null || readers=no

# The samples as bytes: bytes MAXIMUM SAMPLE...; two bytes, high first, above 255.
bytes() {
  local maximum=$1 v
  shift
  for v in "$@"; do
    if [ "$maximum" -gt 255 ]; then printf "\\$(printf %03o $((v >> 8)))"; fi
    printf "\\$(printf %03o $((v & 255)))"
  done
}
# The bytes of a file from OFFSET on, as decimal numbers on one line: decimal FILE OFFSET
decimal() { tail -c +$(($2 + 1)) "$1" | od -An -v -tu1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
# The 8-bit values tolvane writes for a picture, its rectangle off the picture: values FILE OUT
values() {
  "$tool" render "$1" -o "$2" --start-x 1279 < /dev/null || return 1
  decimal "$2" "$(head -3 "$2" | wc -c)"
}
# ImageMagick's and ffmpeg's 8-bit readings: reading FILE gray|rgb
magick_reading() { convert "$1" -depth 8 "$2:-" | od -An -v -tu1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
ffmpeg_reading() {
  local format=$2
  [ "$format" = rgb ] && format=rgb24
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt "$format" - 2> /dev/null |
    od -An -v -tu1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}
checked=0
# Compares the table with both readers where they agree: cross_check NAME MAXIMUM
# "SAMPLES" "EXPECTED" "MAGICK" "FFMPEG"
cross_check() {
  local result
  result=$(awk -v max="$2" -v s="$3" -v e="$4" -v m="$5" -v f="$6" 'BEGIN {
    n = split(s, sample, " "); split(e, expect, " "); split(m, magick, " "); split(f, ff, " ")
    for (i = 1; i <= n; i++) {
      if (magick[i] == "" || magick[i] != ff[i]) continue
      v = sample[i] > max ? max : sample[i]
      up = 2 * ((v * 255) % max) >= max  # a fraction of one half or more
      checked++
      if (expect[i] == magick[i] || (up && expect[i] == magick[i] + 1)) continue
      wrong = wrong " sample " i ": " expect[i] " where both read " magick[i]
    }
    print checked + 0 (wrong == "" ? "" : " " wrong)
  }')
  checked=$((checked + ${result%% *}))
  [ "${result#* }" = "$result" ] || fail "$1: the table says${result#* }"
}

# name | header (printf format) | maximum | samples | the right 8-bit values
case_table() {
while IFS='|' read -r name header maximum samples expected; do
  [ -n "$name" ] || continue
  case $header in P5*) kind=gray extension=pgm ;; *) kind=rgb extension=ppm ;; esac
  file="$(echo "$name" | tr -c 'a-z0-9\n' '-').$extension"
  # shellcheck disable=SC2059,SC2086
  { printf "$header"; bytes "$maximum" $samples; } > "$file"
  got=$(values "$file" "out.$extension") || fail "$name: exit status $?"
  [ "$got" = "$expected" ] || fail "$name: read as '$got', not '$expected'"
  if [ $readers = yes ]; then
    cross_check "$name" "$maximum" "$samples" "$expected" "$(magick_reading "$file" $kind)" \
      "$(ffmpeg_reading "$file" $kind)"
    if [ "$maximum" -eq 65535 ]; then
      # The same samples as a 16-bit PNG, grey or RGB as the PNM is.
      if [ $kind = gray ]; then type=0; else type=2; fi
      convert "$file" -depth 16 -define png:color-type=$type "$file.png"
      [ "$(od -An -tu1 -j24 -N2 "$file.png" | tr -s ' ')" = " 16 $type" ] ||
        fail "$name: ImageMagick made no 16-bit PNG of colour type $type"
      got=$(values "$file.png" "out-png.$extension") || fail "$name, PNG: exit status $?"
      [ "$got" = "$expected" ] || fail "$name, PNG: read as '$got', not '$expected'"
    fi
  fi
done <<'CASES'
16-bit colour|P6\n1 1\n65535\n|65535|4660 43981 255|18 171 1
16-bit, near the ends and the middle|P6\n2 1\n65535\n|65535|65280 65535 0 128 129 32767|254 255 0 0 1 127
16-bit grey|P5\n3 1\n65535\n|65535|4660 65280 32896|18 254 128
maximum 100, a half|P6 1 1 100\n|100|100 50 0|255 128 0
maximum 1023, two bytes a sample|P6\n1 1\n1023\n|1023|1023 512 0|255 128 0
maximum 1|P5\n4 1\n1\n|1|0 1 1 0|0 255 255 0
maximum 2, grey, a half|P5 3 1 2\n|2|0 1 2|0 128 255
maximum 256, the least with two bytes|P5\n3 1\n256\n|256|0 100 256|0 100 255
maximum 4095|P5\n2 1\n4095\n|4095|4095 2048|255 128
maximum 255, as it is|P6\n2 1\n255\n|255|200 100 32 0 1 255|200 100 32 0 1 255
comments in the header|P5\n# a comment\n2 # more\n1\n#\n255\n|255|7 9|7 9
samples above the maximum count as the maximum|P6\n1 1\n100\n|100|200 100 0|255 255 0
CASES
if [ $readers = yes ] && [ $checked -lt 20 ]; then
  fail "only $checked samples were checked against the readers"
fi
if [ $failures -eq 0 ] && [ $readers = no ]; then
  echo "the table was not checked against ImageMagick and ffmpeg: one of them is missing"
  exit 77
fi
[ $failures -eq 0 ] && echo "$checked samples checked against ImageMagick and ffmpeg"
}

# A grey picture stays grey through the filter: its PGM holds the PPM's samples.
case_grey_ramp() {
{
  printf 'P5\n64 40\n255\n'
  for _ in $(seq 40); do bytes 255 $(seq 0 4 252); done
} > ramp.pgm
"$tool" render ramp.pgm -o ramp-out.pgm --width 60 --height 35 || fail "grey ramp to PGM: exit $?"
"$tool" render ramp.pgm -o ramp-out.ppm --width 60 --height 35 || fail "grey ramp to PPM: exit $?"
[ "$(head -c 3 ramp-out.pgm)" = "$(printf 'P5\n')" ] || fail "grey ramp: not written as PGM"
cmp -s <(decimal ramp-out.pgm 13 | tr ' ' '\n' | awk '{print $1, $1, $1}') \
  <(decimal ramp-out.ppm 13 | tr ' ' '\n' | paste -d ' ' - - -) ||
  fail "grey ramp: the PGM and the PPM differ"
cmp -s ramp.pgm ramp-out.pgm && fail "grey ramp: the filter changed nothing"
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:3}"
