#!/usr/bin/env bash
# tolvane.exe on the user's own video under Wine: Media Foundation decodes an H.264 mp4
# (and the same stream in mkv, under a Japanese name) into the frames ffmpeg decodes; the
# tool renders them as the native tool renders ffmpeg's frames and tracks them into the
# native tool's sequence; a full-range file renders as the native tool renders it; a file
# Windows cannot decode is refused in one line.
# Usage: win32_media.sh EMULATOR TOLVANE_EXE MEDIA_FRAMES_EXE NATIVE_TOLVANE MAKE_TRACK_CLIP SCRATCH [CASE]
set -u
emulator=$1
exe=$2
frames_exe=$3
native=$4
make_clip=$5
dir=$6
[ -x "$native" ] || { echo "no native tool at $native (build the native preset first)"; exit 77; }
[ -x "$make_clip" ] || { echo "no native make_track_clip at $make_clip"; exit 77; }
command -v ffmpeg > /dev/null || { echo "ffmpeg is not installed"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# OpenCV's own threads make Wine slower, not faster.
win() { OPENCV_FOR_THREADS_NUM=1 "$emulator" "$exe" "$@"; }

# The luma of every frame of two YUV4MPEG2 files: the same number of frames, the same
# size and the same samples; otherwise the first frame that differs.
same_luma() {
  python3 - "$1" "$2" << 'EOF'
import sys
def frames(path):
    data = open(path, 'rb').read()
    end = data.index(b'\n')
    tags = data[:end].split()
    w = int(next(t[1:] for t in tags if t.startswith(b'W')))
    h = int(next(t[1:] for t in tags if t.startswith(b'H')))
    c = next((t[1:] for t in tags if t.startswith(b'C')), b'420')
    cw, ch = ((w + 1) // 2, (h + 1) // 2) if c.startswith(b'420') else \
             ((w + 1) // 2, h) if c.startswith(b'422') else (w, h)
    size = w * h + 2 * cw * ch
    at, out = end + 1, []
    while at < len(data):
        at = data.index(b'\n', at) + 1
        out.append(data[at:at + w * h])
        at += size
    return (w, h), out
(sa, a), (sb, b) = frames(sys.argv[1]), frames(sys.argv[2])
if sa != sb: sys.exit('sizes %s and %s' % (sa, sb))
if len(a) != len(b): sys.exit('%d and %d frames' % (len(a), len(b)))
for n, (x, y) in enumerate(zip(a, b)):
    if x != y: sys.exit('frame %d differs in %d samples' % (n, sum(p != q for p, q in zip(x, y))))
EOF
}

# A clip with a known motion, 642 pixels wide (rows that Media Foundation pads), H.264 with
# B-frames, so that the decoding order is not the order of the frames.
setup() {
"$make_clip" 642 362 48 -1 truth.txt > source.y4m || { echo "FAIL: cannot make the clip"; exit 1; }
ffmpeg -nostdin -y -v error -i source.y4m -c:v libx264 -preset fast -crf 14 -bf 2 -g 16 \
  -pix_fmt yuv420p clip.mp4 || exit 1
ffmpeg -nostdin -y -v error -i clip.mp4 -c copy clip.mkv || exit 1
ffmpeg -nostdin -y -v error -i clip.mp4 -f yuv4mpegpipe -pix_fmt yuv420p decoded.y4m || exit 1
japanese=日本語の動画.mp4
cp clip.mp4 "$japanese"
read -r _ x y w h < <(grep '^box' truth.txt)
box="--start-x $x --start-y $y --width $w --height $h"
settings="$box --apex-x 20 --range-check off"
}

# The reader's frames are ffmpeg's, in every container and under any name.
case_reader() {
for video in clip.mp4 clip.mkv "$japanese"; do
  "$emulator" "$frames_exe" "$video" read.y4m > read.txt 2>&1 || fail "reading $video: $(cat read.txt)"
  why=$(same_luma decoded.y4m read.y4m 2>&1) || fail "$video: $why"
done
}

# Rendering the mp4 gives the native tool's frames from ffmpeg's decoding.
case_render() {
win render clip.mp4 -o win.y4m $settings > /dev/null 2> render.txt ||
  fail "win32 render clip.mp4: $(cat render.txt)"
"$native" render decoded.y4m -o native.y4m $settings > /dev/null || fail "native render failed"
why=$(same_luma native.y4m win.y4m 2>&1) || fail "render clip.mp4: $why"
# The native tool reading the same file (through FFmpeg) writes the same bytes, and so it
# does for a camera's full-range file, whose range Windows' reader must take from the file.
"$native" render clip.mp4 -o native-mp4.y4m $settings > /dev/null 2>&1 || fail "native render clip.mp4 failed"
cmp -s native-mp4.y4m win.y4m || fail "render clip.mp4: not the native tool's bytes"
ffmpeg -nostdin -y -v error -i source.y4m -frames:v 12 -c:v libx264 -preset fast -crf 14 \
  -pix_fmt yuvj420p full.mp4 || exit 1
win render full.mp4 -o win-full.y4m $settings > /dev/null 2> render.txt ||
  fail "win32 render full.mp4: $(cat render.txt)"
"$native" render full.mp4 -o native-full.y4m $settings > /dev/null 2>&1 || fail "native render full.mp4 failed"
cmp -s native-full.y4m win-full.y4m || fail "render full.mp4: not the native tool's bytes"
}

# Tracking it writes the native tool's sequence (OpenCV's i686 build has no AVX2 kernels,
# so the native run goes without them too), under a Japanese name as well; rendering
# with that sequence follows it as the native tool does.
case_track() {
OPENCV_CPU_DISABLE=AVX2 "$native" sequence track decoded.y4m -o native.csv $box > /dev/null ||
  fail "native track: exit status $?"
win sequence track clip.mp4 -o win.csv $box > /dev/null 2> track.txt ||
  fail "win32 track clip.mp4: exit status $?: $(cat track.txt)"
cmp -s native.csv win.csv || fail "track clip.mp4: the sequences differ: $(diff native.csv win.csv | head -4)"
[ "$(grep -c . win.csv)" -eq 48 ] || fail "track clip.mp4: $(grep -c . win.csv) steps"
win sequence track "$japanese" -o 追跡.csv $box > /dev/null 2> track.txt ||
  fail "win32 track $japanese: $(cat track.txt)"
cmp -s native.csv 追跡.csv || fail "track $japanese: the sequence differs"
win render "$japanese" --sequence 追跡.csv --range-check off -o 出力.y4m > /dev/null 2> render.txt ||
  fail "win32 render --sequence 追跡.csv: $(cat render.txt)"
"$native" render decoded.y4m --sequence native.csv --range-check off -o followed.y4m > /dev/null ||
  fail "native render --sequence failed"
why=$(same_luma followed.y4m 出力.y4m 2>&1) || fail "render following 追跡.csv: $why"

# On a Windows set to another code page (1252, which has no Japanese), the same names work.
TOLVANE_WINE_LOCALE=C.UTF-8 win sequence track "$japanese" -o 西洋.csv $box > /dev/null 2> track.txt ||
  fail "win32 track $japanese in code page 1252: $(cat track.txt)"
cmp -s native.csv 西洋.csv || fail "track $japanese in code page 1252: the sequence differs"
TOLVANE_WINE_LOCALE=C.UTF-8 win render "$japanese" --sequence 西洋.csv --range-check off \
  -o 西洋.y4m > /dev/null 2> render.txt || fail "win32 render in code page 1252: $(cat render.txt)"
cmp -s 出力.y4m 西洋.y4m || fail "render in code page 1252 differs"
}

# Real footage (a street recording opencv-doc installs) as a camera's H.264 mp4: rendered
# and tracked as the native tool renders and tracks the same file.
case_street() {
recording=/usr/share/doc/opencv-doc/examples/data/vtest.avi
if [ -f "$recording" ]; then
  ffmpeg -nostdin -y -v error -i "$recording" -frames:v 60 -c:v libx264 -preset fast -crf 18 \
    -pix_fmt yuv420p street.mp4 || exit 1
  street="--start-x 300 --start-y 200 --width 120 --height 100"
  win render street.mp4 -o win-street.y4m $street --range-check off > /dev/null 2> render.txt ||
    fail "win32 render street.mp4: $(cat render.txt)"
  "$native" render street.mp4 -o native-street.y4m $street --range-check off > /dev/null 2>&1 ||
    fail "native render street.mp4 failed"
  # Every frame's bytes; the header may differ in the chroma siting, which the Windows
  # reader does not take from the stream.
  cmp -s <(tail -n +2 native-street.y4m) <(tail -n +2 win-street.y4m) ||
    fail "render street.mp4: not the native tool's frames"
  win sequence track street.mp4 -o win-street.csv $street > /dev/null 2> track.txt
  win_status=$?
  OPENCV_CPU_DISABLE=AVX2 "$native" sequence track street.mp4 -o native-street.csv $street \
    > /dev/null 2>&1
  native_status=$?
  [ $win_status = $native_status ] || fail "track street.mp4: exit status $win_status, native $native_status"
  cmp -s native-street.csv win-street.csv || fail "track street.mp4: the sequences differ"
else
  echo "no recording at $recording (opencv-doc)"
  exit 77
fi
}

# What Windows cannot decode: one line that says so and what to do; nothing written.
case_refused() {
echo "not a video" > notes.mp4
win render notes.mp4 -o refused.y4m > /dev/null 2> refused.txt
status=$?
[ $status -ne 0 ] || fail "render notes.mp4: exit status 0"
[ "$(tr -d '\r' < refused.txt | grep -c .)" -eq 1 ] || fail "render notes.mp4 says: $(cat refused.txt)"
grep -q "notes.mp4: Windows cannot open this file as video" refused.txt &&
  grep -q "convert it to H.264" refused.txt || fail "render notes.mp4 says: $(cat refused.txt)"
[ -e refused.y4m ] && fail "render notes.mp4 wrote refused.y4m"
win sequence track notes.mp4 -o refused.csv $box > /dev/null 2> refused.txt &&
  fail "track notes.mp4: exit status 0"
grep -q "Windows cannot open this file as video" refused.txt || fail "track notes.mp4 says: $(cat refused.txt)"
[ -e refused.csv ] && fail "track notes.mp4 wrote refused.csv"
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:7}"
