#!/usr/bin/env bash
# tolvane render with several threads: the bytes of one thread for any number of them,
# from a file and from a pipe, for video and pictures; and failures in flight (a
# truncated stream, an unreadable input, a full disk, a closed pipe, SIGINT and SIGTERM)
# end the run with one line or the signal, leave no temporary file and nothing under
# the requested name.
# Usage: pipeline_test.sh TOLVANE SEQUENCE_CSV SCRATCH_FOLDER [CASE]
set -u
tool=$1
sequence=$2
dir=$3
command -v ffmpeg > /dev/null || { echo "ffmpeg is not installed"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A file of its first N bytes: first N FROM TO
first() { head -c "$1" "$2" > "$3"; }
no_temporary() { ! ls "$1".tmp-* > /dev/null 2>&1 || fail "$2: temporary file left behind"; }

setup() {
cp "$sequence" steps.csv
width=352
height=238  # an odd number of chroma rows
frame_bytes=$((width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2)))
make_clip() {  # make_clip NAME PIXEL_FORMAT FRAMES
  ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25" \
    -frames:v "$3" -pix_fmt "$2" -f yuv4mpegpipe "$1" || exit 1
}
make_clip clip.y4m yuv420p 12
make_clip clip422.y4m yuv422p 6
header=$(head -1 clip.y4m | wc -c)
ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=301x203" -frames:v 1 card.png || exit 1
first $((header + 7 * (6 + frame_bytes) + 6 + 1000)) clip.y4m truncated.y4m
mkdir folder
ln -s /dev/full full
}

# One thread's bytes for 1, 2 and 7 threads, file to file and pipe to pipe.
case_threads() {
while IFS='|' read -r name input options; do
  [ -n "$name" ] || continue
  extension=${input##*.}
  # shellcheck disable=SC2086
  "$tool" render "$input" -o "ref.$extension" --threads 1 $options || fail "$name: exit status $?"
  cmp -s "$input" "ref.$extension" && fail "$name: the filter changed nothing"
  for threads in 1 2 7; do
    # shellcheck disable=SC2086
    "$tool" render "$input" -o "out.$extension" --threads $threads $options ||
      fail "$name, $threads threads: exit status $?"
    cmp -s "ref.$extension" "out.$extension" || fail "$name, $threads threads: bytes differ"
    # shellcheck disable=SC2086
    "$tool" render - -o - --threads $threads $options < "$input" > "piped.$extension" ||
      fail "$name, $threads threads, piped: exit status $?"
    cmp -s "ref.$extension" "piped.$extension" || fail "$name, $threads threads, piped: bytes differ"
  done
done <<'CASES'
4:2:0 warp following a sequence|clip.y4m|--range-check off --sequence steps.csv
4:2:2 range check|clip422.y4m|--start-x 30 --start-y 100 --width 300 --height 137
PNG warp|card.png|--range-check off --start-x 20 --start-y 40
CASES
}

# Errors in flight: one line, status 1, the earlier output intact, no temporary file.
case_errors_in_flight() {
while IFS='|' read -r name expect input output; do
  [ -n "$name" ] || continue
  for threads in 1 2 7; do
    printf 'OLD' > out.y4m
    "$tool" render "$input" -o "$output" --threads $threads --range-check off \
      < folder > /dev/null 2> stderr.txt
    status=$?
    [ $status -eq 1 ] || fail "$name, $threads threads: exit status $status"
    [ "$(wc -l < stderr.txt)" -eq 1 ] || fail "$name, $threads threads: not one line: $(cat stderr.txt)"
    grep -q "^tolvane: error: $expect" stderr.txt || fail "$name, $threads threads: $(cat stderr.txt)"
    [ "$(cat out.y4m)" = OLD ] || fail "$name, $threads threads: out.y4m was changed"
    no_temporary out.y4m "$name, $threads threads"
    [ -c /dev/full ] || { echo "FAIL: /dev/full is gone"; exit 1; }
  done
done <<CASES
truncated frame|truncated YUV4MPEG2 stream: frame 7 has 1000 of $frame_bytes bytes|truncated.y4m|out.y4m
unreadable input|cannot read -: Is a directory|-|out.y4m
full disk|cannot write full: No space left on device|clip.y4m|full
CASES
}

# Threads that cannot be started (too little address space for their stacks): one
# line, the earlier output intact, no temporary file. (A sanitizer build cannot start at
# all in so little address space: there the case is skipped.)
case_no_threads() {
limited() { (ulimit -v 400000 && "$@"); }
if limited "$tool" info > /dev/null 2>&1; then
  printf 'OLD' > out.y4m
  limited "$tool" render clip.y4m -o out.y4m --threads 256 2> stderr.txt
  status=$?
  [ $status -eq 1 ] || fail "no threads: exit status $status"
  [ "$(cat stderr.txt)" = "tolvane: error: cannot start a thread: Resource temporarily unavailable" ] ||
    fail "no threads: $(cat stderr.txt)"
  [ "$(cat out.y4m)" = OLD ] || fail "no threads: out.y4m was changed"
  no_temporary out.y4m "no threads"
else
  echo "this build cannot start in 400000 kB of address space"
  exit 77
fi
}

# A truncated stream on standard output: the frames before the fault, as one thread
# writes them.
case_truncated_output() {
"$tool" render clip.y4m -o whole.y4m --threads 1 --range-check off
first $((header + 7 * (6 + frame_bytes))) whole.y4m seven.y4m
for threads in 1 7; do
  "$tool" render - -o - --threads $threads --range-check off < truncated.y4m > part.y4m 2> /dev/null
  cmp -s seven.y4m part.y4m || fail "truncated to standard output, $threads threads: not the 7 frames"
  "$tool" render clip.y4m -o - --threads $threads > /dev/full 2> stderr.txt
  [ $? -eq 1 ] && grep -q '^tolvane: error: cannot write standard output: No space left' stderr.txt ||
    fail "standard output on a full disk, $threads threads: $(cat stderr.txt)"
done
}

# A closed pipe ends the run by SIGPIPE, or with one line when SIGPIPE is ignored.
case_closed_pipe() {
for threads in 1 7; do
  timeout 60 "$tool" render clip.y4m -o - --threads $threads 2> stderr.txt | head -c 1000 > /dev/null
  status=${PIPESTATUS[0]}
  [ "$status" -eq 141 ] || fail "closed pipe, $threads threads: exit status $status"
  (
    trap '' PIPE
    timeout 60 "$tool" render clip.y4m -o - --threads $threads 2> stderr.txt | head -c 1000 > /dev/null
    exit "${PIPESTATUS[0]}"
  )
  status=$?
  [ "$status" -eq 1 ] || fail "closed pipe, SIGPIPE ignored, $threads threads: exit status $status"
  [ "$(cat stderr.txt)" = "tolvane: error: cannot write standard output: Broken pipe" ] ||
    fail "closed pipe, SIGPIPE ignored, $threads threads: $(cat stderr.txt)"
done
}

# Renders three frames from a producer that then stops sending (but keeps its end
# open) into OUTPUT: start_waiting OUTPUT THREADS; sets pid and feeder.
start_waiting() {
  [ -p feed ] || mkfifo feed
  (
    first $((header + 3 * (6 + frame_bytes))) clip.y4m /dev/stdout
    exec sleep 30
  ) > feed &
  feeder=$!
  "$tool" render - -o "$1" --threads "$2" --range-check off < feed 2> stderr.txt &
  pid=$!
}
# Waits up to 10 s for the render to end and sets status: end_waiting NAME
end_waiting() {
  for _ in $(seq 200); do kill -0 $pid 2> /dev/null || break; sleep 0.05; done
  if kill -0 $pid 2> /dev/null; then
    fail "$1: still running"
    kill -KILL $pid
  fi
  wait $pid
  status=$?
  kill $feeder 2> /dev/null
  wait $feeder 2> /dev/null
}

# SIGINT and SIGTERM while frames are in flight and the input waits: the signal's own
# exit, no temporary file, nothing under the output's name.
case_signals() {
for signal in INT TERM; do
  for threads in 1 7; do
    name="SIG$signal, $threads threads"
    start_waiting sig.y4m $threads
    for _ in $(seq 200); do
      ls sig.y4m.tmp-* > /dev/null 2>&1 && [ "$(stat -c %s sig.y4m.tmp-*)" -ge $((2 * frame_bytes)) ] && break
      sleep 0.05
    done
    kill -"$signal" $pid
    end_waiting "$name"
    expected=$((128 + $(kill -l "$signal")))
    [ $status -eq $expected ] || fail "$name: exit status $status, not $expected"
    [ -e sig.y4m ] && fail "$name: sig.y4m exists"
    no_temporary sig.y4m "$name"
  done
done
}

# A failed write while the input waits for a producer that has stopped sending: the run
# ends at once with its error, without waiting for more input.
case_write_error_waiting() {
for threads in 1 7; do
  name="write error, input waiting, $threads threads"
  start_waiting full $threads
  end_waiting "$name"
  [ $status -eq 1 ] || fail "$name: exit status $status"
  [ "$(cat stderr.txt)" = "tolvane: error: cannot write full: No space left on device" ] ||
    fail "$name: $(cat stderr.txt)"
done
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:4}"
