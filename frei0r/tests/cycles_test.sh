#!/bin/sh
# The plug-in added and removed as MLT does (opened, one frame, closed, no f0r_deinit):
# the heap stays flat over the cycles at 1080p, where each cycle would otherwise leave the
# module's working memory and the frame's buffers behind (tens of MB); and valgrind finds
# nothing definitely lost after a few cycles at a small size.
#   cycles_test.sh HARNESS PLUGIN
set -eu
harness=$1
plugin=$2
sizes=$("$harness" "$plugin" 1920 1080 8)
second=$(echo "$sizes" | sed -n 2p)
last=$(echo "$sizes" | sed -n 8p)
growth=$((last - second))
echo "heap after cycle 2: $second bytes, after cycle 8: $last bytes"
if [ "$growth" -gt 1048576 ]; then
  echo "the heap grew by $growth bytes over six cycles" >&2
  exit 1
fi
valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 \
  "$harness" "$plugin" 320 240 3 >/dev/null
