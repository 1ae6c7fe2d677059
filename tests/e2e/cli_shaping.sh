#!/usr/bin/env bash
# kiv-convert's shaping on real speech: a span equals the same span cut by sox, a
# fitted sample fits and the next rate up does not, a loop is 16n + 1 bytes, a
# .dmc plays back as the .wav export, errors write nothing, and kiv-convert.exe
# under Wine writes the native bytes. $1 = the Windows build directory, $2 = the
# native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_shaping "$1" "$2"
info_field() { sed -n "s/^$1: //p"; }

speech=/usr/share/sounds/alsa/Front_Center.wav
[ -f "$speech" ] || { echo "missing $speech (alsa-utils)"; echo "cli_shaping: 0 passed, 1 failed"; exit 1; }
sox "$speech" speech.wav pad 0.3 0.4 2>/dev/null  # more silence at both ends
sox -R -n -r 22050 -c 2 -b 16 stereo.wav synth 1.5 pinknoise dcshift 0.05 gain -n -9 fade 0 1.5 0.3 2>/dev/null

# A span is the same span cut by sox.
kept=$("$convert" --info --trim speech.wav | info_field "kept frames")
first=${kept%%..*}
end=${kept#*..}
end=${end%% *}
check "--trim: a span inside the source" test "$first" -gt 0 -a "$end" -lt "$(soxi -s speech.wav)"
sox speech.wav cut.wav trim "${first}s" "=${end}s"
"$convert" cut.wav cut.dmc 2>/dev/null
"$convert" --trim speech.wav trimmed.dmc 2>/dev/null
check "--trim: the bytes of the source cut by sox" cmp -s trimmed.dmc cut.dmc
"$convert" --no-model cut.wav cut_plain.wav
"$convert" --trim --no-model speech.wav trimmed_plain.wav
check "--trim .wav: the rendering of the cut source" cmp -s trimmed_plain.wav cut_plain.wav
sox stereo.wav stereo_cut.wav trim 0.25 =1.0
"$convert" stereo_cut.wav stereo_cut.dmc 2>/dev/null
"$convert" --start=0.25 --end=1.0 stereo.wav stereo_span.dmc 2>/dev/null
check "--start --end in seconds: the bytes of sox's cut" cmp -s stereo_span.dmc stereo_cut.dmc
"$convert" --start=5513f --end=22050f stereo.wav stereo_frames.dmc 2>/dev/null
check "--start --end in frames: the same as in seconds" cmp -s stereo_frames.dmc stereo_cut.dmc

# --fit: the highest rate that fits, the next one up does not.
out=$("$convert" --info --trim --fit --loop speech.wav)
rate=$(echo "$out" | sed -n 's/^fit: rate \([0-9]*\),.*/\1/p')
check "--fit picks a rate below 15 for speech" test -n "$rate" -a "${rate:-15}" -lt 15
"$convert" --trim --fit --loop speech.wav fit.dmc
check "--fit --loop: at most 4081 bytes" test "$(size fit.dmc)" -le 4081
check "--fit --loop: 16n + 1 bytes" test $(($(size fit.dmc) % 16)) -eq 1
"$convert" --trim --loop --encode=$((rate + 1)) speech.wav over.dmc 2>/dev/null
check "--fit: the next rate up passes 4081 bytes" test "$(size over.dmc)" -gt 4081
"$convert" --trim --loop --encode="$rate" --decode="$rate" speech.wav same.dmc
check "--fit: the bytes of that rate given by hand" cmp -s fit.dmc same.dmc
"$convert" --trim --fit --max-bytes=17 speech.wav none.dmc 2>err.txt
check "--fit without a fitting rate: exit 1" test $? -eq 1
check "--fit without a fitting rate: the smallest size named" grep -q "smallest .dmc is" err.txt
check "--fit without a fitting rate: nothing written" test ! -e none.dmc

# The note on a long .dmc, and no note when it fits.
"$convert" speech.wav long.dmc 2>note.txt
check "a .dmc over 4081 bytes: a note" grep -q "note: the .dmc is $(size long.dmc) bytes" note.txt
"$convert" --fit speech.wav short.dmc 2>note.txt
check "a fitted .dmc: no note" test ! -s note.txt

# A .dmc played back is the .wav export of the same settings.
"$convert" --trim --dc-block --normalize --pad stereo.wav shaped.dmc 2>/dev/null
for settings in "" "--decode=9 --bits=5" "--no-model --bit-reverse"; do
  # shellcheck disable=SC2086
  "$convert" --trim --dc-block --normalize --pad $settings stereo.wav direct.wav
  # shellcheck disable=SC2086
  "$convert" $settings shaped.dmc back.wav
  check ".dmc input ${settings:-default}: the .wav export" cmp -s back.wav direct.wav
done
check ".dmc input --info: its size" test "$("$convert" --info shaped.dmc | info_field "dmc bytes")" = "$(size shaped.dmc)"

# Bad input writes nothing.
"$convert" --start=9.5 speech.wav bad.dmc 2>/dev/null
check "--start past the end: exit 1" test $? -eq 1
"$convert" --normalize --amp=50 speech.wav bad.dmc 2>/dev/null
check "--normalize with --amp: exit 2" test $? -eq 2
"$convert" --loop --split speech.wav bad.dmc 2>/dev/null
check "--loop with --split: exit 2" test $? -eq 2
check "bad input: nothing written" test ! -e bad.dmc
check "no temporary or backup file left" no_leftovers

# kiv-convert.exe under Wine: the same choices and bytes.
if [ -f "$convert_exe" ] && command -v wine >/dev/null; then
  wine "$convert_exe" --trim --fit --loop speech.wav win_fit.dmc >/dev/null 2>&1
  check "kiv-convert.exe --trim --fit --loop: the native bytes" cmp -s win_fit.dmc fit.dmc
  wine "$convert_exe" --trim --dc-block --normalize --pad stereo.wav win_shaped.dmc >/dev/null 2>&1
  check "kiv-convert.exe --dc-block --normalize: the native bytes" cmp -s win_shaped.dmc shaped.dmc
  wine "$convert_exe" --no-model --bit-reverse shaped.dmc win_back.wav >/dev/null 2>&1
  check "kiv-convert.exe .dmc input: the native .wav" cmp -s win_back.wav back.wav
  wine "$convert_exe" --start=5513f --end=1.0 stereo.wav win_span.dmc >/dev/null 2>&1
  check "kiv-convert.exe --start --end: the native bytes" cmp -s win_span.dmc stereo_cut.dmc
  check "kiv-convert.exe leaves no temporary or backup file" no_leftovers
else
  echo "FAIL: no kiv-convert.exe or no wine"
  failed=$((failed + 1))
fi

finish cli_shaping
