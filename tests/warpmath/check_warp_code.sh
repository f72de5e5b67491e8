#!/bin/sh
# Checks the warp's machine code in the i686 module: WarpLobes and every function of
# the module's own that it calls or jumps to (the anonymous-namespace helpers) hold no
# x87 instruction and call nothing else, no math library function and no runtime
# helper (a 64-bit conversion, say), directly or through a pointer. The AVX2 path is
# there and kept apart: the warp reaches functions of its avx2 namespace, only they hold
# VEX-encoded (AVX) instructions, so the rest runs on a processor with SSE2 alone, and
# no instruction anywhere in the warp is a fused multiply-add.
#
#   check_warp_code.sh OBJDUMP MODULE
set -eu

[ $# -eq 2 ] || { echo "usage: check_warp_code.sh OBJDUMP MODULE" >&2; exit 2; }
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$1" -d --no-show-raw-insn "$2" > "$listing"

awk '
  # A function starts with "ADDRESS <NAME>:".
  /^[0-9a-f]+ <[^>]+>:$/ {
    name = $2; sub(/^</, "", name); sub(/>:$/, "", name)
    current = name; known[name] = 1
    next
  }
  current != "" && /^ *[0-9a-f]+:\t/ {
    split($0, field, "\t")
    instruction = field[2]
    mnemonic = instruction; sub(/ .*/, "", mnemonic)
    count[current]++
    if (mnemonic ~ /^f/) x87[current] = x87[current] " [" instruction "]"
    if (mnemonic ~ /^v/) vex[current] = vex[current] + 1
    if (mnemonic ~ /^vf(n)?m/) fma[current] = fma[current] " [" instruction "]"
    if (mnemonic ~ /^(call|jmp)/) {
      if (instruction ~ /\*/) {
        indirect[current] = indirect[current] " [" instruction "]"
      } else if (match(instruction, /<[^>+]+>$/)) {
        target = substr(instruction, RSTART + 1, RLENGTH - 2)
        if (target != current) edges[current] = edges[current] " " target
      }
    }
  }
  END {
    for (name in known) if (name ~ /^__Z9WarpLobes/) { queue[++tail] = name; seen[name] = 1 }
    if (tail == 0) { print "check_warp_code: no WarpLobes in the module"; exit 1 }
    bad = 0; instructions = 0; avx2 = 0
    for (head = 1; head <= tail; ++head) {
      name = queue[head]
      instructions += count[name]
      if (x87[name] != "") { print "x87 code in " name ":" x87[name]; bad = 1 }
      if (fma[name] != "") { print "fused multiply-add in " name ":" fma[name]; bad = 1 }
      if (name ~ /_GLOBAL__N_14avx2/) {
        if (vex[name] > 0) avx2++
      } else if (vex[name] > 0) {
        print "AVX instructions outside the AVX2 path, in " name; bad = 1
      }
      if (indirect[name] != "") { print "indirect call or jump in " name ":" indirect[name]; bad = 1 }
      n = split(edges[name], targets, " ")
      for (i = 1; i <= n; ++i) {
        target = targets[i]
        if (target ~ /_GLOBAL__N_1/) {
          if (!(target in seen)) { seen[target] = 1; queue[++tail] = target }
        } else if (target != name) {
          print name " calls " target; bad = 1
        }
      }
    }
    if (avx2 == 0) { print "check_warp_code: the warp reaches no AVX2 code"; bad = 1 }
    printf "%d functions of the warp, %d instructions, %d of the functions AVX2\n", tail, instructions, avx2
    exit bad
  }
' "$listing"
