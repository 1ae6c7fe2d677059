#!/usr/bin/env bash
# kiv-convert over many inputs as real processes: a batch with broken inputs among
# good ones (status 1, the good outputs whole, each broken one named with its text),
# an output that would replace its input under another spelling of its name,
# Ctrl+C in the middle of a batch (status 130, no partial or temporary file), the
# progress bar, and the same batch through kiv-convert.exe under Wine.
# $1 = the Windows build directory, $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_batch "$1" "$2"

mkdir in alone out
for n in 1 2 3 4 5 6; do
  sox -n -r $((16000 + 4000 * n)) -c $((1 + n % 2)) -b 16 "in/drum$n.wav" synth 0.$n sine $((200 * n))-60 \
    gain -3 2>/dev/null || { echo "sox cannot make the inputs"; exit 1; }
done
echo "not a wave file" >in/text.wav
head -c 30 in/drum1.wav >in/cut.wav
good=(in/drum1.wav in/drum2.wav in/drum3.wav in/drum4.wav in/drum5.wav in/drum6.wav)
options=(--format=ca65 --pad --encode=13)
for input in "${good[@]}"; do
  name=$(basename "$input" .wav)
  "$convert" "${options[@]}" "$input" "alone/$name.s"
done

# The broken inputs among the good ones, on four workers.
"$convert" "${options[@]}" -j 4 --output-dir=out in/drum1.wav in/text.wav in/drum2.wav in/drum3.wav \
  in/missing.wav in/drum4.wav in/cut.wav in/drum5.wav in/drum6.wav 2>err.txt
check "broken inputs among good ones: exit 1" test $? -eq 1
for input in "${good[@]}"; do
  name=$(basename "$input" .wav)
  check "$name: the output whole, as alone" cmp -s "out/$name.s" "alone/$name.s"
  check "$name: its line" grep -qx "$input -> out/$name.s: [0-9]* bytes" err.txt
done
check "text.wav named with its text and why" grep -qxF "in/text.wav: malformed wave file (not a RIFF/WAVE file)" err.txt
check "missing.wav named with its text and the reason" \
  grep -qxF "in/missing.wav: cannot open file (No such file or directory)" err.txt
check "cut.wav named with its text and why" grep -qxF "in/cut.wav: malformed wave file (no fmt chunk)" err.txt
check "a line per input" test "$(wc -l <err.txt)" -eq 9
check "nothing written for the broken ones" test ! -e out/text.s -a ! -e out/missing.s -a ! -e out/cut.s
check "no temporary file in the output directory" bash -c "cd out && ! compgen -G 'KIV*' >/dev/null"

# An output that would replace its input under another spelling of its name:
# only the full names show that ./drum1.wav is drum1.wav.
cp in/drum1.wav in/kept.wav
(cd in && "$convert" --format=wav --output-dir=. drum1.wav 2>../err.txt)
check "an output over its own input: exit 2" test $? -eq 2
check "an output over its own input: said so" grep -qxF \
  "kiv-convert: './drum1.wav' would replace the input 'drum1.wav'; nothing was written" err.txt
check "an output over its own input: the input kept" cmp -s in/drum1.wav in/kept.wav

# Ctrl+C: long renderings (two octaves down, at the slowest rate) among short ones,
# interrupted once the first temporary file exists.
mkdir slow slow_out
for n in 1 2 3 4; do
  sox -n -r 8000 -c 1 -b 16 "slow/long$n.wav" synth 20 sine $((100 * n)) 2>/dev/null
done
cp in/drum1.wav in/drum2.wav slow/
long=(--format=wav --pitch=-240 --decode=0)
(
  cd slow_out || exit 1
  "$convert" "${long[@]}" -j 2 --output-dir=. ../slow/drum1.wav ../slow/long1.wav ../slow/long2.wav \
    ../slow/drum2.wav ../slow/long3.wav ../slow/long4.wav 2>../err.txt &
  pid=$!
  interrupt_once_started "$pid" 2000 0.01
  wait "$pid"
  echo $? >../status.txt
)
check "Ctrl+C in a batch: exit 130" test "$(cat status.txt)" -eq 130
check "Ctrl+C in a batch: said so" grep -qxF "kiv-convert: cancelled" err.txt
check "Ctrl+C in a batch: no temporary file" bash -c "cd slow_out && ! compgen -G 'KIV*' >/dev/null && ! compgen -G 'KIB*' >/dev/null"
check "Ctrl+C in a batch: no long rendering finished" bash -c '! compgen -G "slow_out/long*" >/dev/null'
whole=0
for made in slow_out/*.wav; do
  [ -e "$made" ] || continue
  name=$(basename "$made")
  "$convert" "${long[@]}" "slow/$name" "alone/$name"
  cmp -s "$made" "alone/$name" || { echo "partial: $made"; whole=1; }
done
check "Ctrl+C in a batch: every file that is there is whole" test "$whole" -eq 0

# One progress bar on a terminal, the lines above it; none with -q.
script -qec "'$convert' -j 2 --output-dir=out ${good[*]}" /dev/null >bar.txt 2>&1
check "the batch's progress bar on a terminal" grep -q "100%" bar.txt
check "the lines with the bar" test "$(grep -c ' bytes' bar.txt)" -eq 6
script -qec "'$convert' -q -j 2 --output-dir=out ${good[*]}" /dev/null >bar.txt 2>&1
check "-q: no bar" bash -c '! grep -q "%" bar.txt'

# kiv-convert.exe under Wine: the same outputs and lines.
if [ -f "$convert_exe" ] && command -v wine >/dev/null; then
  mkdir win_out
  wine "$convert_exe" "${options[@]}" -j 3 --output-dir=win_out in/drum1.wav in/text.wav in/drum2.wav \
    in/missing.wav in/drum3.wav 2>err.txt >/dev/null
  check "kiv-convert.exe: broken inputs among good ones: exit 1" test $? -eq 1
  for name in drum1 drum2 drum3; do
    check "kiv-convert.exe: $name as the native output" cmp -s "win_out/$name.s" "alone/$name.s"
  done
  check "kiv-convert.exe: text.wav named with its text" grep -qF "in/text.wav: malformed wave file" err.txt
  check "kiv-convert.exe: nothing for the broken ones" test ! -e win_out/text.s -a ! -e win_out/missing.s
else
  echo "FAIL: no kiv-convert.exe or no wine"
  failed=$((failed + 1))
fi

finish cli_batch
