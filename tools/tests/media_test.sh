#!/usr/bin/env bash
# Video files read and written directly: an mp4 in and out keeps its audio packet for
# packet, its frame rate and colour tags; its frames are those the YUV4MPEG2 path gives
# on the same decoded pictures (B-frames in presentation order, a sequence followed by
# the frame numbers the editors use); a variable-frame-rate clip is numbered by time as
# MLT numbers it, to the nearest frame; a late start keeps its times against the audio;
# the range and chroma siting a stream signals are kept; 10-bit and RGB sources are read
# as ffmpeg converts them; --frame N previews frame N; tracking reads an mp4 as it reads
# YUV4MPEG2; errors are one line.
# Test media is made here with ffmpeg.
# Usage: media_test.sh TOLVANE SCRATCH_FOLDER [CASE]
set -u
tool=$1
dir=$2
command -v ffmpeg > /dev/null && command -v ffprobe > /dev/null || exit 77
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ff() { ffmpeg -v error -nostdin -y "$@"; }
# The hashes of the decoded frames of a file's first video stream, one a line.
frame_hashes() { ffmpeg -v error -nostdin -i "$1" -map 0:v:0 -fps_mode passthrough -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}'; }
# Size and hash of every packet of a file's audio, one a line (timestamps left out: a
# container may shift them all).
audio_packets() { ffmpeg -v error -nostdin -i "$1" -map 0:a -c copy -f framemd5 - | grep -v '^#' | awk -F', *' '{print $5, $6}'; }
probe() { ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1"; }
# For the picture times in file $1 (seconds, one a line), the picture each frame of a
# 25 fps timeline shows, as MLT takes them: the first picture at or after the frame's
# position, each picture's time rounded to the nearest frame; one index a line.
frame_pictures() {
  python3 - "$1" << 'EOF'
import math, sys
times = [float(t) for t in open(sys.argv[1]).read().split()]
positions = [math.floor((t - times[0]) * 25 + 0.5) for t in times]
n, k = 0, 0
while k < len(positions):
    if positions[k] < n:
        k += 1
        continue
    print(k)
    n += 1
EOF
}
# The hashes (file $1, one a picture) of the pictures the frames show (file $2, indices).
pictures_hashes() { awk 'NR == FNR { hash[FNR - 1] = $0; next } { print hash[$1] }' "$1" "$2"; }

setup() {
# A clip with B-frames and audio, and the same pictures as YUV4MPEG2.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=frequency=440:duration=3 \
  -c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 \
  -c:a aac -shortest in.mp4 || exit 1
ff -i in.mp4 -f yuv4mpegpipe in.y4m || exit 1
# Two steps: the rectangle moves at frame 30.
printf '0, 20, 20, 120, 80, 30, 30, 1\n30, 150, 100, 140, 90, 40, 20, 0\n' > steps.csv
printf '0, 150, 100, 140, 90, 40, 20, 0\n' > last-step.csv
printf '1\n00:00:00,500 --> 00:00:01,500\nfirst\n\n2\n00:00:02,000 --> 00:00:02,800\nsecond\n' > words.srt
ff -i in.mp4 -i words.srt -map 0 -map 1 -c copy -c:s srt subtitled.mkv || fail "making the subtitled clip"
}

# mp4 in and out: every stream there, the audio untouched, rate and colour kept.
case_mp4_out() {
"$tool" render in.mp4 -o out.mp4 --sequence steps.csv --range-check off 2> err.txt ||
  fail "mp4 to mp4: $(cat err.txt)"
[ "$(probe out.mp4 v codec_name)" = h264 ] || fail "mp4 video is not H.264: $(probe out.mp4 v codec_name)"
[ "$(probe out.mp4 v r_frame_rate)" = 25/1 ] || fail "frame rate $(probe out.mp4 v r_frame_rate)"
[ "$(probe out.mp4 v nb_frames)" = 75 ] || fail "frames: $(probe out.mp4 v nb_frames) of 75"
[ "$(probe out.mp4 v color_primaries,color_transfer,color_space | tr '\n' ' ')" = "bt709 bt709 bt709 " ] ||
  fail "colour tags: $(probe out.mp4 v color_primaries,color_transfer,color_space | tr '\n' ' ')"
[ "$(audio_packets in.mp4 | md5sum)" = "$(audio_packets out.mp4 | md5sum)" ] || fail "mp4: audio packets changed"
ls ./*.part > /dev/null 2>&1 && fail "a temporary file is left"
"$tool" render in.mp4 -o crf.mkv --codec libx264 --crf 40 --range-check off &&
  [ "$(stat -c %s crf.mkv)" -lt "$(stat -c %s out.mp4)" ] || fail "--crf 40 is not smaller than the default"
}

# Subtitles: copied packet for packet; a container that cannot hold them says so.
case_subtitles() {
"$tool" render subtitled.mkv -o subtitled-out.mkv --range-check off 2> err.txt || fail "subtitles: $(cat err.txt)"
subtitle_packets() { ffmpeg -v error -nostdin -i "$1" -map 0:s -c copy -f framemd5 - | grep -v '^#' | awk -F', *' '{print $2, $5, $6}'; }
[ -n "$(subtitle_packets subtitled.mkv)" ] && [ "$(subtitle_packets subtitled.mkv)" = "$(subtitle_packets subtitled-out.mkv)" ] ||
  fail "subtitle packets changed"
[ "$(audio_packets subtitled.mkv | md5sum)" = "$(audio_packets subtitled-out.mkv | md5sum)" ] || fail "subtitled: audio changed"
}

# The same frames as the YUV4MPEG2 path on the same decoded pictures: lossless and direct.
case_same_frames() {
"$tool" render in.y4m -o ref.y4m --sequence steps.csv --range-check off || fail "y4m reference"
"$tool" render in.mp4 -o direct.y4m --sequence steps.csv --range-check off || fail "mp4 to y4m"
"$tool" render in.mp4 -o lossless.mkv --lossless --sequence steps.csv --range-check off ||
  fail "mp4 to lossless mkv"
[ "$(probe lossless.mkv v codec_name)" = ffv1 ] || fail "--lossless .mkv is not FFV1"
[ "$(audio_packets in.mp4 | md5sum)" = "$(audio_packets lossless.mkv | md5sum)" ] || fail "mkv: audio packets changed"
frame_hashes ref.y4m > ref.txt
[ "$(wc -l < ref.txt)" -eq 75 ] || fail "reference has $(wc -l < ref.txt) frames"
frame_hashes direct.y4m | cmp -s - ref.txt || fail "mp4 to y4m differs from the y4m path"
frame_hashes lossless.mkv | cmp -s - ref.txt || fail "lossless mkv differs from the y4m path"
"$tool" render in.mp4 -o one-thread.mkv --lossless --threads 1 --sequence steps.csv --range-check off &&
  frame_hashes one-thread.mkv | cmp -s - ref.txt || fail "one thread differs from the y4m path"
"$tool" render in.mp4 -o lossless.mp4 --lossless --sequence steps.csv --range-check off &&
  frame_hashes lossless.mp4 | cmp -s - ref.txt || fail "lossless mp4 (H.264 at quantiser 0) differs"
}

# --frame N: frame N alone, as the editor shows it there (the step of frame 30 on), also
# from YUV4MPEG2.
case_one_frame() {
frame_bytes=$((320 * 240 * 3 / 2))
header=$(head -1 in.y4m)
{ echo "$header"; tail -c +$(($(head -1 in.y4m | wc -c) + 40 * (frame_bytes + 6) + 1)) in.y4m |
  head -c $((frame_bytes + 6)); } > frame40.y4m
"$tool" render frame40.y4m --frame 0 --sequence last-step.csv -o expected40.png || fail "one-frame y4m"
"$tool" render in.mp4 --frame 40 --sequence steps.csv -o got40.png 2> err.txt || fail "--frame 40: $(cat err.txt)"
cmp -s expected40.png got40.png || fail "--frame 40 of the mp4 is not frame 40 under its step"
"$tool" render in.y4m --frame 40 --sequence steps.csv -o y4m40.png && cmp -s expected40.png y4m40.png ||
  fail "--frame 40 of the y4m differs from that of the mp4"
"$tool" render in.mp4 --frame 10 --sequence steps.csv -o got10.png && ! cmp -s got10.png got40.png ||
  fail "--frame 10 renders as frame 40"
}

# Variable frame rate: pictures 0-9 every 1/25 s, then a gap of five frames, then
# pictures closer together than a frame. Frame N is the first picture whose time, in
# frames of 1/25 s rounded to nearest, is N or later: a picture repeats over the gap,
# and those that a later one rounds onto are left out. melt (MLT, Kdenlive's engine)
# shows the same pictures at the same numbers.
case_variable_rate() {
ff -f lavfi -i testsrc2=size=160x120:rate=25:duration=1.2 -c:v libx264 -bf 2 -enc_time_base 1/1000 \
  -vf "setpts='if(lt(N,10),N,if(lt(N,20),N+5,25+(N-20)/2))/25/TB'" -fps_mode vfr -r 25 vfr.mkv ||
  fail "making the VFR clip"
ffprobe -v error -select_streams v -show_entries frame=pts_time -of default=nw=1:nk=1 vfr.mkv > vfr-times.txt
ff -i vfr.mkv -fps_mode passthrough -f yuv4mpegpipe vfr-pictures.y4m
"$tool" render vfr-pictures.y4m -o vfr-pictures-out.y4m --range-check off
frame_hashes vfr-pictures-out.y4m > picture-hashes.txt
frame_pictures vfr-times.txt > vfr-expected-pictures.txt
pictures_hashes picture-hashes.txt vfr-expected-pictures.txt > vfr-expected.txt
[ "$(wc -l < vfr-times.txt)" -eq 30 ] || fail "the VFR clip has $(wc -l < vfr-times.txt) pictures"
"$tool" render vfr.mkv -o vfr-out.y4m --range-check off 2> err.txt || fail "VFR: $(cat err.txt)"
frame_hashes vfr-out.y4m | cmp -s - vfr-expected.txt ||
  fail "VFR frames: $(frame_hashes vfr-out.y4m | wc -l) against $(wc -l < vfr-expected.txt) expected, or others"
if command -v melt > /dev/null; then
  melt vfr.mkv -consumer avformat:melt.y4m f=yuv4mpegpipe pix_fmt=yuv420p > /dev/null 2>&1
  # Which picture each of melt's frames shows: the nearest in luma (its colour path differs).
  python3 - vfr-pictures.y4m melt.y4m vfr-expected-pictures.txt << 'EOF' || fail "melt shows other pictures"
import sys
def lumas(path):
    data = open(path, 'rb').read()
    at, frames = data.index(b'\n') + 1, []
    while at < len(data):
        at = data.index(b'\n', at) + 1
        frames.append(data[at:at + 160 * 120])
        at += 160 * 120 * 3 // 2
    return frames
pictures, shown = lumas(sys.argv[1]), lumas(sys.argv[2])
nearest = [min(range(len(pictures)), key=lambda k: sum(abs(a - b) for a, b in zip(f[::5], pictures[k][::5])))
           for f in shown]
expected = [int(k) for k in open(sys.argv[3]).read().split()]
if nearest != expected:
    print('melt:', nearest, '\nours:', expected)
    sys.exit(1)
EOF
fi
"$tool" render vfr.mkv -o vfr-out.mp4 --range-check off &&
  [ "$(probe vfr-out.mp4 v r_frame_rate)" = 25/1 ] &&
  [ "$(probe vfr-out.mp4 v nb_frames)" = "$(wc -l < vfr-expected.txt)" ] ||
  fail "VFR to mp4: $(probe vfr-out.mp4 v r_frame_rate) $(probe vfr-out.mp4 v nb_frames)"
}

# Pictures off the nominal grid by fractions of a frame, as a phone's recording has them:
# each is numbered by its time rounded to the nearest frame (0.6 of a frame up, 0.4
# down), as MLT numbers it.
case_variable_rate_rounding() {
ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.8 -c:v ffv1 -enc_time_base 1/1000 \
  -vf "settb=1/1000,setpts='(N*40+if(eq(mod(N,3),1),24,if(eq(mod(N,3),2),16,0)))/1000/TB'" \
  -fps_mode passthrough jitter.mkv || fail "making the clip"
ffprobe -v error -select_streams v -show_entries frame=pts_time -of default=nw=1:nk=1 jitter.mkv > times.txt
ff -i jitter.mkv -fps_mode passthrough -f yuv4mpegpipe pictures.y4m
"$tool" render pictures.y4m -o pictures-out.y4m --range-check off
frame_hashes pictures-out.y4m > picture-hashes.txt
frame_pictures times.txt > expected-pictures.txt
pictures_hashes picture-hashes.txt expected-pictures.txt > expected.txt
"$tool" render jitter.mkv -o out.y4m --range-check off 2> err.txt || fail "jitter: $(cat err.txt)"
frame_hashes out.y4m | cmp -s - expected.txt ||
  fail "frames: $(frame_hashes out.y4m | wc -l) against $(wc -l < expected.txt) expected, or others"
}

# A video that starts later than 0 (a cut from a longer recording, a stream joined
# late): its frames keep their times against the audio copied beside them.
case_start_offset() {
for container in mkv mp4; do
  ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i sine=duration=1 -c:v libx264 \
    -c:a aac -output_ts_offset 2 "offset.$container" || fail "making the $container clip"
  "$tool" render "offset.$container" -o "out.$container" --range-check off 2> err.txt ||
    fail "$container: $(cat err.txt)"
  for stream in v a; do
    [ "$(probe "out.$container" $stream start_time)" = "$(probe "offset.$container" $stream start_time)" ] ||
      fail "$container: $stream starts at $(probe "out.$container" $stream start_time), not $(probe "offset.$container" $stream start_time)"
  done
done
}

# 10-bit and RGB sources: read as ffmpeg converts them to 8-bit planes of the same
# layout (RGB: 4:4:4), with a note saying so.
case_deep_samples() {
while read -r name pixfmt as layout; do
  ff -f lavfi -i testsrc2=size=192x108:rate=25:duration=0.4 -pix_fmt "$pixfmt" -c:v ffv1 "$name.mkv"
  ff -i "$name.mkv" -pix_fmt "$as" -f yuv4mpegpipe "$name.y4m"
  "$tool" render "$name.y4m" -o "$name-ref.y4m" --range-check off
  "$tool" render "$name.mkv" -o "$name-out.y4m" --range-check off 2> err.txt || fail "$name: $(cat err.txt)"
  grep -q "^tolvane: $name.mkv: ffv1 $pixfmt, read as 8-bit $layout$" err.txt ||
    fail "$name: no note of the conversion: $(cat err.txt)"
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "$name: more than the note: $(cat err.txt)"
  [ "$(frame_hashes "$name-out.y4m")" = "$(frame_hashes "$name-ref.y4m")" ] || fail "$name: frames differ"
done << 'CASES'
ten-bit yuv422p10le yuv422p 4:2:2
twelve-bit yuv420p12le yuv420p 4:2:0
CASES
}

# RGB: 4:4:4 studio range, BT.601 coefficients below 720 rows and BT.709 from 720 on, as
# ffmpeg's scale filter gives them, and the output tagged with the matrix used.
case_rgb() {
while read -r size matrix tag; do
  ff -f lavfi -i "testsrc2=size=$size:rate=25:duration=0.12" -pix_fmt bgr0 -c:v ffv1 "rgb-$size.mkv"
  ff -i "rgb-$size.mkv" -vf "scale=out_color_matrix=$matrix:out_range=tv,format=yuv444p" \
    -f yuv4mpegpipe "rgb-$size.y4m"
  "$tool" render "rgb-$size.y4m" -o "rgb-$size-ref.y4m" --range-check off
  "$tool" render "rgb-$size.mkv" -o "rgb-$size-out.mkv" --lossless --range-check off 2> err.txt ||
    fail "RGB $size: $(cat err.txt)"
  grep -q "ffv1 bgr0, read as 8-bit 4:4:4" err.txt || fail "RGB $size: no note of the conversion: $(cat err.txt)"
  [ "$(probe "rgb-$size-out.mkv" v pix_fmt,color_space | tr '\n' ' ')" = "yuv444p $tag " ] ||
    fail "RGB $size is written as $(probe "rgb-$size-out.mkv" v pix_fmt,color_space | tr '\n' ' ')"
  [ "$(frame_hashes "rgb-$size-out.mkv")" = "$(frame_hashes "rgb-$size-ref.y4m")" ] ||
    fail "RGB $size: frames differ from ffmpeg's $matrix conversion"
done << 'CASES'
192x108 bt601 smpte170m
1280x720 bt709 bt709
CASES
}

# What a stream signals is what its frames are read as and what an output says of them:
# the range from the stream's colour range (not only from a J format) and the chroma
# siting, into YUV4MPEG2's header and from there into a video file's tags.
case_signalled_tags() {
while IFS='|' read -r name make header tags; do
  # shellcheck disable=SC2086
  ff -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.12 $make "tags-$name" || fail "making $name"
  "$tool" render "tags-$name" -o "tags-$name.y4m" --range-check off 2> err.txt || fail "$name: $(cat err.txt)"
  got=$(head -1 "tags-$name.y4m" | grep -o ' C[^ ]*\| XCOLORRANGE=[^ ]*' | tr -d '\n')
  [ "$got" = "$header" ] || fail "$name is read as '$got', not '$header'"
  "$tool" render "tags-$name.y4m" -o "tags-$name-out.mkv" --lossless --range-check off 2> err.txt ||
    fail "$name back: $(cat err.txt)"
  got=$(probe "tags-$name-out.mkv" v color_range,chroma_location | tr '\n' ' ')
  [ "$got" = "$tags" ] || fail "$name is written back tagged '$got', not '$tags'"
done << 'CASES'
full.mkv|-c:v ffv1 -pix_fmt yuv420p -color_range pc| C420jpeg XCOLORRANGE=FULL|pc center 
left.mkv|-c:v ffv1 -pix_fmt yuv420p -chroma_sample_location left| C420mpeg2 XCOLORRANGE=LIMITED|tv left 
topleft.mkv|-c:v ffv1 -pix_fmt yuv420p -chroma_sample_location topleft| C420paldv XCOLORRANGE=LIMITED|tv topleft 
full422.mkv|-c:v ffv1 -pix_fmt yuv422p -color_range pc| C422 XCOLORRANGE=FULL|pc unspecified 
CASES
}

# A real recording (OpenCV's documentation ships one): frames as the y4m path gives them.
case_recording() {
recording=/usr/share/doc/opencv-doc/examples/data/vtest.avi
if [ -f "$recording" ]; then
  ff -i "$recording" -frames:v 40 -f yuv4mpegpipe real.y4m
  "$tool" render real.y4m -o real-ref.y4m --sequence steps.csv --range-check off
  "$tool" render "$recording" -o real-out.mkv --lossless --sequence steps.csv --range-check off 2> err.txt ||
    fail "recording: $(cat err.txt)"
  [ "$(frame_hashes real-out.mkv 2> /dev/null | head -40)" = "$(frame_hashes real-ref.y4m)" ] ||
    fail "recording: frames differ from the y4m path"
else
  echo "no recording at $recording (opencv-doc)"
  exit 77
fi
}

# Tracking reads the mp4 as it reads the same pictures in YUV4MPEG2.
case_track() {
"$tool" sequence track in.mp4 -o track-mp4.csv --start-x 0 --start-y 0 --width 160 --height 120 \
  --frames 0:20 > /dev/null 2>&1
status_mp4=$?
"$tool" sequence track in.y4m -o track-y4m.csv --start-x 0 --start-y 0 --width 160 --height 120 \
  --frames 0:20 > /dev/null 2>&1
status_y4m=$?
[ $status_mp4 -eq 0 ] && [ $status_y4m -eq 0 ] ||
  fail "track: exit $status_mp4 for the mp4, $status_y4m for the y4m"
cmp -s track-mp4.csv track-y4m.csv || fail "track: the mp4 gives other steps than the y4m"
}

# Errors: one line, exit status 1 (2 for a bad option), no output left.
case_errors() {
printf 'not a video\n' > text.txt
while IFS='|' read -r name status expect args; do
  [ -n "$name" ] || continue
  rm -f out.mkv
  # shellcheck disable=SC2086
  "$tool" $args > /dev/null 2> err.txt < /dev/null
  got=$?
  [ $got -eq "$status" ] || fail "$name: exit status $got, not $status"
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "$name: not one line: $(cat err.txt)"
  grep -q "^tolvane: error: .*$expect" err.txt || fail "$name: '$(cat err.txt)' lacks '$expect'"
  [ -e out.mkv ] && fail "$name: out.mkv was written"
  ls ./*.part > /dev/null 2>&1 && fail "$name: a temporary file is left"
done << 'CASES'
not a video|1|not a YUV4MPEG2 stream, a PNG or a binary PGM or PPM picture, nor a video ffmpeg reads|render text.txt -o out.mkv
missing file|1|cannot read missing.mp4: No such file|render missing.mp4 -o out.mkv
unknown codec|1|--codec frob: no such video encoder|render in.mp4 -o out.mkv --codec frob
audio codec as video|1|--codec aac: no such video encoder|render in.mp4 -o out.mkv --codec aac
container without the codec|1|.mp4 cannot hold ffv1 video|render in.mp4 -o out.mp4 --codec ffv1
container without the subtitles|1|.mp4 cannot hold the subrip subtitle stream of the input; give .mkv|render subtitled.mkv -o out.mp4
unknown container|1|video is written as .y4m or a video file|render in.mp4 -o out.frob
picture name without --frame|1|add --frame N|render in.mp4 -o out.png
frame beyond the end|1|--frame 75: in.mp4 has 75 frames, numbered 0 to 74|render in.mp4 --frame 75 -o out.png
crf without a crf|1|--crf: the ffv1 encoder has no constant rate factor|render in.mp4 -o out.mkv --codec ffv1 --crf 3
crf for y4m|2|--crf chooses how a video file is encoded|render in.mp4 -o out.y4m --crf 3
crf not a number|2|--crf: x is not an integer|render in.mp4 -o out.mkv --crf x
crf too large|2|--crf: 64 is outside 0 to 63|render in.mp4 -o out.mkv --crf 64
negative frame|2|--frame: -1 is outside|render in.mp4 -o out.png --frame -1
CASES
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:3}"
