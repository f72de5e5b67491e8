#!/usr/bin/env bash
# The plug-in added and removed as MLT does (opened, one frame, closed, no f0r_deinit).
#   cycles_test.sh HARNESS PLUGIN SCRATCH [CASE]
set -u
harness=$1
plugin=$2
dir=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The heap stays flat over the cycles at 1080p, where each cycle would otherwise leave the
# module's working memory and the frame's buffers behind (tens of MB).
case_heap_stays_flat() {
  local sizes second last growth
  sizes=$("$harness" "$plugin" 1920 1080 8) || { fail "the harness: exit status $?"; return; }
  second=$(echo "$sizes" | sed -n 2p)
  last=$(echo "$sizes" | sed -n 8p)
  growth=$((last - second))
  echo "heap after cycle 2: $second bytes, after cycle 8: $last bytes"
  [ "$growth" -le 1048576 ] || fail "the heap grew by $growth bytes over six cycles"
}

# valgrind finds nothing definitely lost after a few cycles at a small size.
case_nothing_lost() {
  valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 \
    "$harness" "$plugin" 320 240 3 > /dev/null || fail "valgrind: exit status $?"
}

. "$(dirname "$0")/../../tests/support/cases.sh"
run_cases "$dir" "${@:4}"
