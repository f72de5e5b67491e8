#!/usr/bin/env bash
# Frames per second of ffmpeg with the frei0r plug-in against ffmpeg's own whole-frame
# radial remap (lenscorrection), on one 300-frame 1280x720 clip, whole-process wall
# time, medians of one hyperfine run. Needs the native build (build/native).
#
#   bench/frei0r_throughput.sh [BUILD]   (default build/native)
set -euo pipefail

build=${1:-build/native}
plugins=$build/frei0r/plugins
tool=$build/tools/tolvane
[ -f "$plugins/tolvane.so" ] && [ -x "$tool" ] || {
  echo "frei0r_throughput: build $build first (make build-native)" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=300
clip=$work/clip.nut
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v $frames \
  -pix_fmt yuv420p -c:v rawvideo "$clip"

warp=$("$tool" frei0r-params --range-check off --start-x 340 --start-y 235 --width 600 \
  --height 250)
check=$("$tool" frei0r-params)
run="ffmpeg -nostdin -loglevel error -i $clip"
export FREI0R_PATH=$plugins
hyperfine --style basic --warmup 2 --runs 10 --export-json "$work/times.json" \
  -n "frei0r tolvane, warp view 600x250" "$run -vf 'frei0r=filter_name=tolvane:filter_params=$warp' -f null -" \
  -n "frei0r tolvane, range-check view" "$run -vf 'frei0r=filter_name=tolvane:filter_params=$check' -f null -" \
  -n "lenscorrection=k1=0.5:k2=0.5" "$run -vf lenscorrection=k1=0.5:k2=0.5 -f null -" \
  -n "lenscorrection, -filter_threads 1" "$run -filter_threads 1 -vf lenscorrection=k1=0.5:k2=0.5 -f null -" \
  -n "format=rgba (the conversion frei0r needs)" "$run -vf format=rgba -f null -" \
  -n "null" "$run -vf null -f null -" >/dev/null

python3 - "$work/times.json" $frames <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
frames = int(sys.argv[2])
lens = next(r["median"] for r in results if r["command"] == "lenscorrection=k1=0.5:k2=0.5")
print(f"{'command (1280x720, %d frames)' % frames:48} {'median s':>9} {'fps':>7} {'vs lens':>8}")
for r in results:
    print(f"{r['command']:48} {r['median']:9.3f} {frames / r['median']:7.1f} {lens / r['median']:8.2f}")
PY
