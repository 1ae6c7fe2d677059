#!/usr/bin/env bash
# --loop on a console emulator nobody on this project wrote (tests/console: an
# NSF player on libgme's NES APU with the loop flag set in $4010): five passes of
# each looping .dmc against KIV's .wav of one pass laid back to back. A seam with
# a jump would leave each pass's levels off the first's by the jump; a seam that
# sounds would spoil the 50 ms around it. A stream that does not walk back to its
# start level, played the same way, shows the harness sees both.
# $1 = the Windows build directory (unused), $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
console_start console_loop "$1" "$2"
below() { awk -v v="$1" -v hi="$2" 'BEGIN { exit !(v < hi) }'; }
above() { awk -v v="$1" -v lo="$2" 'BEGIN { exit !(v > lo) }'; }
repeats=5

# One pass in 44100 Hz samples: 8 bits a byte, the rate's CPU cycles a bit, at
# the NTSC clock of 39375000/22 Hz (the console's table: rate 15 is 54 cycles,
# rate 12 is 106).
pass_samples() { # bytes cycles
  awk -v b="$1" -v c="$2" 'BEGIN { printf "%.6f", 8 * b * c * 44100 * 22 / 39375000 }'
}
cycles_of() { case $1 in 15) echo 54 ;; 12) echo 106 ;; esac; }

# Sounds whose end is far from their start: a sawtooth cut mid-ramp, a tone
# sitting off centre (the counter ends high and has a long way back), noise (-R:
# the same noise every run).
sox -R -n -r 44100 -c 1 -b 16 saw.wav synth 0.27 sawtooth 150 gain -n -3 2>/dev/null || { echo "sox failed"; exit 1; }
sox -R -n -r 44100 -c 1 -b 16 offset.wav synth 0.3 sine 300 gain -n -8 dcshift 0.5 2>/dev/null
sox -R -n -r 44100 -c 1 -b 16 noise.wav synth 0.25 pinknoise gain -n -4 2>/dev/null

# loop_case NAME INPUT RATE START KIV_OPTIONS...: the .dmc and the no-model .wav of
# one pass, five passes on the console, and the figures of the comparison in
# $figures; in $single, console_match's figures for the pass played once without
# the loop flag: how near the emulator comes to KIV's model on this sound at all
# (it parts from it near the top of the range).
loop_case() {
  local name=$1 input=$2 rate=$3 start=$4
  shift 4
  "$convert" -q --encode="$rate" --decode="$rate" --start-level="$start" "$@" "$input" "$name.dmc" || return 1
  "$convert" -q --encode="$rate" --decode="$rate" --start-level="$start" --no-model "$@" "$input" "$name.wav" ||
    return 1
  local period seconds
  period=$(pass_samples "$(size "$name.dmc")" "$(cycles_of "$rate")")
  seconds=$(awk -v p="$period" -v r=$repeats 'BEGIN { printf "%.3f", r * p / 44100 + 0.2 }')
  console_play "${name}_console.wav" "$seconds" --rate="$rate" --level="$start" --loop "$name.dmc" || return 1
  figures=$(console_loop "$name.wav" "${name}_console.wav" "$repeats" "$period") || return 1
  console_play "${name}_once.wav" "$(awk -v p="$period" 'BEGIN { printf "%.3f", p / 44100 + 0.2 }')" \
    --rate="$rate" --level="$start" "$name.dmc" || return 1
  single=$(console_match "$name.wav" "${name}_once.wav")
}

for encoder in greedy trellis heard; do
  for c in "saw 15 64" "offset 15 64" "noise 15 64" "saw 12 64" "offset 15 20" "noise 12 100"; do
    read -r sound rate start <<<"$c"
    name="${sound}_${rate}_${start}_$encoder"
    if ! loop_case "$name" "$sound.wav" "$rate" "$start" --encoder="$encoder" --loop; then
      check "$name: converted and played" false
      continue
    fi
    check "$name: 16n + 1 bytes ($(size "$name.dmc"))" test $(($(size "$name.dmc") % 16)) -eq 1
    read -r whole seam offset <<<"$figures"
    read -r once _ _ once_worst <<<"$single"
    # As near as one pass alone comes, to within 0.005, and never below 0.95.
    check "$name: $repeats passes match KIV's pass back to back ($whole, once $once)" \
      above "$whole" "$(awk -v o="$once" 'BEGIN { print (o > 0.955 ? o : 0.955) - 0.005 }')"
    check "$name: the 50 ms around every seam match ($seam, worst window once $once_worst)" \
      above "$seam" "$(awk -v o="$once_worst" 'BEGIN { print (o > 0.955 ? o : 0.955) - 0.005 }')"
    check "$name: every pass at the first's levels ($offset steps off)" below "$offset" 0.25
  done
done

# The harness against a stream that ends above its start: the same sawtooth
# padded (not looped) with its fill walking towards start + 6 (its padding gets
# it to start + 4), played with the loop flag. Each pass sits 2 steps above the
# one before.
if loop_case drifting saw.wav 15 64 --pad --end-level=70; then
  read -r _ _ offset <<<"$figures"
  check "a stream ending off its start level: passes drift ($offset steps)" above "$offset" 2
else
  check "the drifting stream: converted and played" false
fi

finish console_loop
