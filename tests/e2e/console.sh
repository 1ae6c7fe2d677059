#!/usr/bin/env bash
# KIV's .dmc played on a console emulator nobody on this project wrote: a small
# NSF player (cc65) on libgme's NES APU. The pitch at every rate in both regions
# against KIV's .wav, a start level of 0 against a player that never writes
# $4011, and split pieces played back to back. $1 = the Windows build directory
# (unused), $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
console_start console "$1" "$2"
# awk tests on the numbers the harness prints
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }
above() { awk -v v="$1" -v lo="$2" 'BEGIN { exit !(v > lo) }'; }

# A 110 Hz sine of 0.45 s: padded, one piece at every rate.
sox -n -r 44100 -c 1 -b 16 sine.wav synth 0.45 sine 110 gain -n -6 2>/dev/null || { echo "sox failed"; exit 1; }

# Pitch: the emulator's against KIV's .wav, at decode = encode. A rate table off
# by one cycle at index 13 (85 for 84) is 1.2 % off; the emulator's clock is
# within 0.02 %.
for region in ntsc pal; do
  for rate in $(seq 0 15); do
    settings=(--encode="$rate" --decode="$rate" --region="$region" --pad)
    "$convert" -q "${settings[@]}" sine.wav "s.dmc"
    "$convert" -q "${settings[@]}" --no-model sine.wav "s.wav"
    console_play c.wav 0.8 --rate="$rate" --region="$region" --level=64 s.dmc
    read -r kiv_hz console_hz ratio < <(console_pitch s.wav c.wav 110)
    check "$region rate $rate: console ${console_hz} Hz, KIV ${kiv_hz} Hz" within "$ratio" 0.9995 1.0005
  done
done

# Start levels: a snare-like hit (noise over a 180 Hz body), encoded from the
# level the player leaves. Repeatable noise (-R): with fresh noise each run, how
# much the wrong start clips varies (plain noise sometimes hardly dips), and the
# check that the harness tells the two apart would come and go.
sox -R -n -r 44100 -c 1 -b 16 hit.wav synth 0.4 pinknoise sine mix 180 fade 0 0.4 0.3 gain -n -2 2>/dev/null
for start in 0 64; do
  "$convert" -q --pad --start-level=$start hit.wav "hit$start.dmc"
  "$convert" -q --pad --no-model --start-level=$start hit.wav "hit$start.wav"
done
console_play never.wav 0.6 hit0.dmc # never writes $4011: the counter is 0
console_play never64.wav 0.6 hit64.dmc
console_play written.wav 0.6 --level=64 hit64.dmc
read -r never _ _ _ < <(console_match hit0.wav never.wav)
read -r unprepared _ _ _ < <(console_match hit64.wav never64.wav)
read -r written _ _ _ < <(console_match hit64.wav written.wav)
check "--start-level=0 matches a player that never writes \$4011 ($never)" above "$never" 0.98
check "--start-level=64 matches a player that writes 64 ($written)" above "$written" 0.98
# The harness tells the two apart: the stream from 64 played from 0 clips.
check "from 64, played from 0, it does not match ($unprepared)" above "$never" "$(awk -v u="$unprepared" 'BEGIN { print u + 0.05 }')"
"$convert" -q --pad --start-level=100 --no-model hit.wav hit100.wav
"$convert" -q --pad --start-level=100 hit.wav hit100.dmc
console_play written100.wav 0.6 --level=100 hit100.dmc
read -r written100 _ _ _ < <(console_match hit100.wav written100.wav)
check "--start-level=100 matches a player that writes 100 ($written100)" above "$written100" 0.98

# Pieces back to back: 2.5 s at rate 15 is three pieces; the emulator plays them
# one after the other as KIV's one .wav, with no gap (a gap would shift the rest
# and spoil the windows after it).
sox -n -r 44100 -c 1 -b 16 long.wav synth 2.5 sine 200-3000 sine 330 tremolo 3 50 gain -n -4 2>/dev/null
for encoder in greedy trellis heard; do
  "$convert" -q --split --pad --encoder=$encoder long.wav "long_$encoder.dmc"
  "$convert" -q --split --pad --encoder=$encoder --no-model long.wav "long_$encoder.wav"
  pieces=(long_$encoder.[0-9][0-9][0-9].dmc)
  check "$encoder: three pieces" test "${#pieces[@]}" -eq 3
  console_play "long_console_$encoder.wav" 2.8 --level=64 "${pieces[@]}"
  read -r whole _ _ worst < <(console_match "long_$encoder.wav" "long_console_$encoder.wav")
  check "$encoder: pieces back to back match KIV's .wav ($whole)" above "$whole" 0.99
  check "$encoder: every 50 ms window matches ($worst)" above "$worst" 0.98
done

finish console
