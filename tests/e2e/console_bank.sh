#!/usr/bin/env bash
# A bank set played on a console emulator nobody on this project wrote: an NSF
# (tests/console/bank_player.s) links the set's ca65 include, switches in each
# sample's bank through NSF bank switching and writes the table's $4010-$4013
# values, song by song; libgme's DMC output matches KIV's .wav of that sample
# made alone, in pitch (within 0.1 %) and in correlation. $1 = the Windows build
# directory (unused), $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
console_start console_bank "$1" "$2"
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }
above() { awk -v v="$1" -v lo="$2" 'BEGIN { exit !(v > lo) }'; }

sox -n -r 44100 -c 1 -b 16 bass.wav synth 0.5 sine 110 gain -n -6 2>/dev/null || { echo "sox failed"; exit 1; }
sox -n -r 44100 -c 1 -b 16 tone.wav synth 0.6 sine 220 gain -n -6 2>/dev/null
sox -n -r 44100 -c 1 -b 16 lead.wav synth 0.45 sine 330 gain -n -6 2>/dev/null
sox -R -n -r 44100 -c 1 -b 16 hit.wav synth 0.3 pinknoise sine mix 180 fade 0 0.3 0.2 gain -n -2 2>/dev/null
cp bass.wav bass_again.wav
# name | manifest options (decode = encode, so KIV's .wav plays what $4010 says) | F0, or - for none
samples=(
  "bass||110"
  "tone|--encode=13 --decode=13|220"
  "lead|--encode=14 --decode=14 --start-level=20|330"
  "hit|--start-level=100|-"
  "bass_again||110"
)
: >kit.txt
for entry in "${samples[@]}"; do
  IFS='|' read -r name options _ <<<"$entry"
  echo "$name.wav $options" >>kit.txt
  # shellcheck disable=SC2086
  "$convert" -q --pad --no-model $options "$name.wav" "$name.kiv.wav"
done

for bank_size in 4096 8192 16384; do
  "$convert" -q --bank-size=$bank_size @kit.txt --bank=kit.s
  banks=$(sed -n 's/^kit_banks = //p' kit.s)
  [ "$bank_size" = 4096 ] && check "4096: the kit takes more than one bank ($banks)" test "$banks" -gt 1
  for i in "${!samples[@]}"; do
    IFS='|' read -r name _ f0 <<<"${samples[$i]}"
    seconds=$(soxi -D "$name.kiv.wav")
    console_play_bank console.wav "$(awk -v s="$seconds" 'BEGIN { print s + 0.3 }')" "$i" kit.s
    bank=$(sed -n "s/^${name}_bank = //p" kit.s)
    read -r match _ _ worst < <(console_match "$name.kiv.wav" console.wav)
    check "$bank_size: $name from bank $bank matches KIV's .wav ($match)" above "$match" 0.98
    if [ "$f0" != - ]; then
      # A tone has no quiet stretch where a window's correlation means little.
      check "$bank_size: $name: every 50 ms window matches ($worst)" above "$worst" 0.98
      read -r kiv_hz console_hz ratio < <(console_pitch "$name.kiv.wav" console.wav "$f0")
      check "$bank_size: $name: console $console_hz Hz, KIV $kiv_hz Hz" within "$ratio" 0.999 1.001
    fi
  done
done

finish console_bank
