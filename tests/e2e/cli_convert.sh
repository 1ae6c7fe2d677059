#!/usr/bin/env bash
# kiv-convert end to end: WAV files of several formats made by sox, converted by the
# native kiv-convert and by kiv-convert.exe under Wine, compared byte for byte with
# the engine's own output (kiv-reference); then its failures, Ctrl+C and the
# progress bar. $1 = the Windows build directory, $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
reference="$2/tests/cli/kiv-reference"
cli_start cli_convert "$1" "$2" "$reference"

# Inputs: name and the sox options that make it.
inputs=(
  "s16_stereo_44100:-r 44100 -c 2 -b 16 -e signed-integer"
  "u8_mono_22050:-r 22050 -c 1 -b 8 -e unsigned-integer"
  "s24_mono_48000:-r 48000 -c 1 -b 24 -e signed-integer"
  "s32_stereo_32000:-r 32000 -c 2 -b 32 -e signed-integer"
  "f32_mono_96000:-r 96000 -c 1 -b 32 -e floating-point"
  "s16_mono_8000:-r 8000 -c 1 -b 16 -e signed-integer"
)
for entry in "${inputs[@]}"; do
  name=${entry%%:*}
  # shellcheck disable=SC2086
  sox -n ${entry#*:} "$name.wav" synth 1.3 sine 300-2400 sine 5000 tremolo 7 60 gain -3 2>/dev/null ||
    { echo "sox cannot make $name"; exit 1; }
done

# Settings: kiv-convert options | kiv-reference numbers
# (amp pitch low mid high encode decode bits bit_reverse model).
settings=(
  "|100 0 0 0 0 15 15 7 0 1"
  "--amp=250 --pitch=-37 --low=3 --mid=-4 --high=5 --encode=9 --decode=4 --bits=5 --bit-reverse|250 -37 3 -4 5 9 4 5 1 1"
  "--no-model --bits 2 --amp 40|40 0 0 0 0 15 15 2 0 0"
  "--encode=0 --pitch=240 --high=-24|100 240 0 0 -24 0 15 7 0 1"
)

# Native kiv-convert against the engine.
for entry in "${inputs[@]}"; do
  name=${entry%%:*}
  n=0
  for setting in "${settings[@]}"; do
    n=$((n + 1))
    options=${setting%%|*}
    numbers=${setting#*|}
    for kind in dmc wav; do
      out="${name}_$n.$kind"
      # shellcheck disable=SC2086
      "$convert" $options "$name.wav" "$out" 2>"$out.err"
      rc=$?
      # shellcheck disable=SC2086
      "$reference" "$kind" $numbers "$name.wav" "$out.ref"
      # A .dmc longer than the console plays gets its one-line note, nothing else.
      grep -v '^kiv-convert: note: the \.dmc is [0-9]* bytes, more than 4081 ' "$out.err" >"$out.err.other"
      check "$out: exit 0 and nothing on stderr but the long .dmc's note" test "$rc" -eq 0 -a ! -s "$out.err.other"
      check "$out equals the engine's output" cmp -s "$out" "$out.ref"
    done
  done
done

# The .wav is what sox reads as 44100 Hz 16-bit mono, as long as --info says.
samples=$("$convert" --info s16_stereo_44100.wav | sed -n 's/^output samples: //p')
check "sox reads the .wav rate" test "$(soxi -r s16_stereo_44100_1.wav)" = 44100
check "sox reads the .wav channels" test "$(soxi -c s16_stereo_44100_1.wav)" = 1
check "sox reads the .wav sample size" test "$(soxi -b s16_stereo_44100_1.wav)" = 16
check "sox reads the .wav length" test "$(soxi -s s16_stereo_44100_1.wav)" = "$samples"
check "--info frames agree with sox" test "$("$convert" --info u8_mono_22050.wav | sed -n 's/^frames: //p')" = \
  "$(soxi -s u8_mono_22050.wav)"
check "--info rates" test "$("$convert" --info --encode=0 --decode=10 u8_mono_22050.wav | sed -n 's/^rates: //p')" = \
  "4182hz > 12604hz"
check "--info format" test "$("$convert" --info s24_mono_48000.wav | sed -n 's/^format: //p')" = "24-bit pcm"
check "--info bits agree with the .dmc size" test \
  "$("$convert" --info s16_mono_8000.wav | sed -n 's/^dmc bytes: //p')" = "$(stat -c %s s16_mono_8000_1.dmc)"

# An existing destination is replaced whole.
head -c 3000000 /dev/zero >replaced.dmc
"$convert" s16_mono_8000.wav replaced.dmc
check "existing destination replaced whole" cmp -s replaced.dmc s16_mono_8000_1.dmc.ref

# Failures: exit code, the one line on stderr, the destination as it was.
printf 'keep' >kept.dmc
expect_failure() { # name exit-code stderr-text args...
  local name=$1 code=$2 text=$3
  shift 3
  "$convert" "$@" >/dev/null 2>err.txt
  local rc=$?
  check "$name: exit $code" test "$rc" -eq "$code"
  check "$name: message" grep -qxF -- "$text" err.txt
  check "$name: one line" test "$(wc -l <err.txt)" -eq 1
  check "$name: destination kept" test "$(cat kept.dmc)" = keep
}
expect_failure "amp out of range" 2 "kiv-convert: --amp must be a whole number in 0..400, not '401'" \
  --amp=401 s16_mono_8000.wav kept.dmc
expect_failure "bits out of range" 2 "kiv-convert: --bits must be a whole number in 2..8, not '9'" \
  --bits 9 s16_mono_8000.wav kept.dmc
expect_failure "missing value" 2 "kiv-convert: --pitch needs a value in -240..240" s16_mono_8000.wav kept.dmc --pitch
expect_failure "unknown option" 2 "kiv-convert: unknown option '--loud' (see --help)" --loud s16_mono_8000.wav kept.dmc
echo "not a wave file" >text.wav
expect_failure "malformed source" 1 "kiv-convert: text.wav: malformed wave file (not a RIFF/WAVE file)" text.wav kept.dmc
expect_failure "missing source" 1 "kiv-convert: nothing.wav: cannot open file (No such file or directory)" \
  nothing.wav kept.dmc
"$convert" --amp=401 s16_mono_8000.wav new.dmc 2>/dev/null
check "usage error creates no file" test ! -e new.dmc
"$convert" s16_mono_8000.wav new.bin 2>/dev/null
check "unknown extension is a usage error" test $? -eq 2 -a ! -e new.bin
"$convert" --format=dmc s16_mono_8000.wav new.bin
check "--format names the format" cmp -s new.bin s16_mono_8000_1.dmc.ref
"$convert" s16_mono_8000.wav missing/out.dmc 2>err.txt
check "missing directory: exit 1" test $? -eq 1
check "missing directory: cannot create file" grep -qxF \
  "kiv-convert: missing/out.dmc: cannot create file (No such file or directory)" err.txt
"$convert" s16_mono_8000.wav text.wav/out.dmc 2>err.txt
check "directory that is a file: cannot create file" grep -qxF \
  "kiv-convert: text.wav/out.dmc: cannot create file (Not a directory)" err.txt
check "no temporary or backup file left" no_leftovers

# Ctrl+C: a long rendering (two octaves down, played at the slowest rate), interrupted
# once its temporary file exists.
sox -n -r 8000 -c 1 -b 16 slow.wav synth 30 sine 200 2>/dev/null
printf 'keep' >slow_out.wav
"$convert" --pitch=-240 --decode=0 slow.wav slow_out.wav 2>err.txt &
pid=$!
interrupt_once_started "$pid" 1000 0.01
wait "$pid"
rc=$?
check "Ctrl+C: exit 130" test "$rc" -eq 130
check "Ctrl+C: destination kept" test "$(cat slow_out.wav)" = keep
check "Ctrl+C: no temporary file" no_leftovers

# The progress bar only on a terminal.
"$convert" --max-bytes=125000000 s16_mono_8000.wav quiet.dmc 2>err.txt
check "no progress bar off a terminal" test ! -s err.txt
script -qec "'$convert' s16_stereo_44100.wav bar.wav" /dev/null >bar.txt 2>&1
check "progress bar on a terminal" grep -q "100%" bar.txt
script -qec "'$convert' -q s16_stereo_44100.wav bar.wav" /dev/null >bar.txt 2>&1
check "--quiet hides the progress bar" test ! -s bar.txt

# kiv-convert.exe under Wine writes the same bytes.
if [ -f "$convert_exe" ] && command -v wine >/dev/null; then
  for entry in "${inputs[@]}"; do
    name=${entry%%:*}
    for kind in dmc wav; do
      wine "$convert_exe" "$name.wav" "win_$name.$kind" >/dev/null 2>&1
      check "kiv-convert.exe $name.$kind equals the native output" cmp -s "win_$name.$kind" "${name}_1.$kind"
    done
  done
  wine "$convert_exe" --amp=250 --pitch=-37 --low=3 --mid=-4 --high=5 --encode=9 --decode=4 --bits=5 \
    --bit-reverse s16_stereo_44100.wav win_set.wav >/dev/null 2>&1
  check "kiv-convert.exe with settings equals the native output" cmp -s win_set.wav s16_stereo_44100_2.wav
  printf 'keep' >kept.dmc
  wine "$convert_exe" --amp=401 s16_mono_8000.wav kept.dmc >/dev/null 2>err.txt
  check "kiv-convert.exe usage error: exit 2" test $? -eq 2
  check "kiv-convert.exe usage error: message" grep -qF -- "--amp must be a whole number in 0..400" err.txt
  wine "$convert_exe" text.wav kept.dmc >/dev/null 2>err.txt
  check "kiv-convert.exe bad source: exit 1" test $? -eq 1
  check "kiv-convert.exe bad source: message" grep -qF "kiv-convert: text.wav: malformed wave file" err.txt
  check "kiv-convert.exe destination kept" test "$(cat kept.dmc)" = keep
  head -c 100000 /dev/zero >win_replaced.dmc
  wine "$convert_exe" s16_mono_8000.wav win_replaced.dmc >/dev/null 2>&1
  check "kiv-convert.exe replaces an existing file whole" cmp -s win_replaced.dmc s16_mono_8000_1.dmc.ref
  check "kiv-convert.exe leaves no temporary or backup file" no_leftovers
  # Names outside the ANSI code page: the manifest makes the code page UTF-8.
  cp s16_mono_8000.wav 日本.wav
  wine "$convert_exe" 日本.wav 日本.dmc >/dev/null 2>err.txt
  check "kiv-convert.exe 日本.wav to 日本.dmc" cmp -s 日本.dmc s16_mono_8000_1.dmc.ref
  wine "$convert_exe" --info 日本.wav >info.txt 2>&1
  check "kiv-convert.exe --info 日本.wav" grep -q "^sample rate: 8000" info.txt
  wine "$convert_exe" missing_日本.wav x.dmc >/dev/null 2>err.txt
  check "kiv-convert.exe names 日本 in its message" grep -qF "kiv-convert: missing_日本.wav: cannot open file" err.txt
else
  echo "FAIL: no kiv-convert.exe or no wine"
  failed=$((failed + 1))
fi

finish cli_convert
