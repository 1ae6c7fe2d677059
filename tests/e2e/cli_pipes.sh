#!/usr/bin/env bash
# kiv-convert in pipes: WAV streams from sox and ffmpeg (whose streamed headers
# carry placeholder sizes) on standard input, every format on standard output,
# cut and empty streams, and --info --json read by Python's json module; the same
# through kiv-convert.exe under Wine. $1 = the Windows build directory, $2 = the
# native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_pipes "$1" "$2" sox ffmpeg python3
# le32 FILE OFFSET: the little-endian 32-bit value at OFFSET.
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
ffmpeg_quiet() { ffmpeg -hide_banner -loglevel error -nostdin "$@"; }

# Inputs: name and the sox options that make it. -R: the same dither on every run,
# so the stream and the file hold the same samples.
inputs=(
  "s16_stereo_44100:-r 44100 -c 2 -b 16 -e signed-integer"
  "u8_mono_22050:-r 22050 -c 1 -b 8 -e unsigned-integer"
  "f32_mono_48000:-r 48000 -c 1 -b 32 -e floating-point"
)
signal=(synth 0.8 sine 300-2400 sine 5000 gain -3)
for entry in "${inputs[@]}"; do
  name=${entry%%:*}
  # shellcheck disable=SC2086
  sox -R -n ${entry#*:} "$name.wav" "${signal[@]}" 2>/dev/null || { echo "sox cannot make $name"; exit 1; }
done

# sox makes a stream of unknown length: its header cannot know the sizes.
sox -R -n -r 44100 -c 2 -b 16 -t wav - "${signal[@]}" 2>/dev/null | cat >sox_stream.bin
check "sox's streamed header has a placeholder data size" test "$(le32 sox_stream.bin 40)" -ne \
  $(($(size sox_stream.bin) - 44))
for entry in "${inputs[@]}"; do
  name=${entry%%:*}
  "$convert" "$name.wav" "$name.dmc"
  "$convert" --format=wav "$name.wav" "$name.out.wav"
  # shellcheck disable=SC2086
  sox -R -n ${entry#*:} -t wav - "${signal[@]}" 2>/dev/null | "$convert" - "sox_$name.dmc" 2>err.txt
  check "sox | kiv-convert - $name.dmc: exit 0, nothing on stderr" test $? -eq 0 -a ! -s err.txt
  check "sox | kiv-convert - $name.dmc: the file's bytes" cmp -s "sox_$name.dmc" "$name.dmc"
  # shellcheck disable=SC2086
  sox -R -n ${entry#*:} -t wav - "${signal[@]}" 2>/dev/null | "$convert" --format=wav - - >"sox_$name.wav"
  check "sox | kiv-convert - - $name (.wav): the file's bytes" cmp -s "sox_$name.wav" "$name.out.wav"
  sox "$name.wav" -t wav - 2>/dev/null | "$convert" - "sox_file_$name.dmc"
  check "sox file | kiv-convert - $name.dmc: the file's bytes" cmp -s "sox_file_$name.dmc" "$name.dmc"
done

# ffmpeg: all-ones sizes and a LIST chunk before the samples.
ffmpeg_quiet -i s16_stereo_44100.wav -f wav - | cat >ffmpeg_stream.bin
check "ffmpeg's streamed header has all-ones sizes" test "$(le32 ffmpeg_stream.bin 4)" = 4294967295
check "ffmpeg's streamed header has a LIST chunk" grep -q LIST ffmpeg_stream.bin
ffmpeg_quiet -i s16_stereo_44100.wav -f wav - | "$convert" - - >ffmpeg.dmc 2>err.txt
check "ffmpeg | kiv-convert - -: exit 0, nothing on stderr" test $? -eq 0 -a ! -s err.txt
check "ffmpeg | kiv-convert - -: the file's bytes" cmp -s ffmpeg.dmc s16_stereo_44100.dmc
ffmpeg_quiet -i s16_stereo_44100.wav -f wav -ar 32000 -ac 1 -c:a pcm_s24le - | "$convert" --pad - resampled.dmc
ffmpeg_quiet -i s16_stereo_44100.wav -ar 32000 -ac 1 -c:a pcm_s24le resampled.wav
"$convert" --pad resampled.wav resampled_file.dmc
check "ffmpeg 24-bit stream: the bytes of ffmpeg's file" cmp -s resampled.dmc resampled_file.dmc

# Every format on standard output is what a file of that name gets; the label of
# an include comes from the input's name.
mkdir formats
for format in dmc:dmc wav:wav ca65:s asm6:asm nesasm:asm c:h; do
  "$convert" --format="${format%%:*}" s16_stereo_44100.wav - >"stdout.${format%%:*}"
  "$convert" --format="${format%%:*}" s16_stereo_44100.wav "formats/s16_stereo_44100.${format#*:}"
  check "--format=${format%%:*} to standard output: the file's bytes" cmp -s "stdout.${format%%:*}" \
    "formats/s16_stereo_44100.${format#*:}"
done
sox u8_mono_22050.wav -t wav - 2>/dev/null | "$convert" --format=ca65 - - >piped.s
check "an include from standard input is labelled sample" grep -q '^sample:' piped.s
check "no temporary or backup file left" no_leftovers

# Streams that end early, and none at all.
expect_stream_failure() { # name text: standard input from the file stream.bin
  "$convert" - cut.dmc <stream.bin >/dev/null 2>err.txt
  local rc=$?
  check "$1: exit 1" test "$rc" -eq 1
  check "$1: message" grep -qxF "kiv-convert: standard input: $2" err.txt
  check "$1: no output" test ! -e cut.dmc
}
head -c 5000 s16_stereo_44100.wav >stream.bin
expect_stream_failure "cut in the samples" "ended before the samples its wave header promises"
head -c 30 s16_stereo_44100.wav >stream.bin
expect_stream_failure "cut in the header" "ended inside the wave header"
: >stream.bin
expect_stream_failure "empty stream" "empty"
echo "not a wave file" >stream.bin
expect_stream_failure "text" "malformed wave file (not a RIFF/WAVE file)"
# A streaming writer's cut is only seen as fewer samples: what arrived is converted.
head -c 20044 ffmpeg_stream.bin | "$convert" - cut_ffmpeg.dmc
check "a cut ffmpeg stream converts what came" test -s cut_ffmpeg.dmc

# No progress bar when the output is standard output, even on a terminal.
script -qec "'$convert' s16_stereo_44100.wav - >bar.dmc" /dev/null >bar.txt 2>&1
check "no progress bar on standard output" test ! -s bar.txt
check "the terminal's output is the file's" cmp -s bar.dmc s16_stereo_44100.dmc

# A terminal is no WAV stream, and no place for .dmc or .wav bytes; an include is text.
script -qec "'$convert' - tty.dmc" /dev/null >tty.txt 2>&1
check "standard input on a terminal: exit 2" test $? -eq 2
check "standard input on a terminal: message" grep -qF \
  "kiv-convert: standard input: is a terminal: pipe a WAV into it or give a file" tty.txt
check "standard input on a terminal: no output" test ! -e tty.dmc
for format in dmc wav; do
  script -qec "'$convert' --format=$format s16_stereo_44100.wav -" /dev/null >tty.txt 2>&1
  check "--format=$format onto a terminal: exit 2" test $? -eq 2
  check "--format=$format onto a terminal: message" grep -qF \
    "kiv-convert: standard output: is a terminal: send the bytes into a file or a pipe" tty.txt
done
script -qec "'$convert' --format=ca65 s16_stereo_44100.wav -" /dev/null >tty.txt 2>&1
check "an include onto a terminal is shown" grep -q '^s16_stereo_44100:' tty.txt

# --info --json, one object per line, read by Python's json module and held to
# what sox and the converted files say.
echo "not a wave file" >broken.wav
sox u8_mono_22050.wav -t wav - 2>/dev/null |
  "$convert" --info --json --pad --split s16_stereo_44100.wav broken.wav - f32_mono_48000.wav >info.json 2>err.txt
check "--info --json with a broken input: exit 1" test $? -eq 1
check "--info --json: the broken input named on stderr" grep -qxF "kiv-convert: broken.wav: malformed wave file (not a RIFF/WAVE file)" err.txt
"$convert" --pad s16_stereo_44100.wav padded.dmc
"$convert" --split s16_stereo_44100.wav split.dmc
pieces=$(compgen -G "split.*.dmc" | wc -l)
check "Python's json module reads every line, and the facts agree" python3 - info.json \
  "$(soxi -r s16_stereo_44100.wav)" "$(soxi -s s16_stereo_44100.wav)" "$(soxi -c s16_stereo_44100.wav)" \
  "$(size s16_stereo_44100.dmc)" "$(size padded.dmc)" "$pieces" "$(soxi -s u8_mono_22050.wav)" \
  "$(size u8_mono_22050.dmc)" "$(soxi -r f32_mono_48000.wav)" "$(soxi -s s16_stereo_44100.out.wav)" <<'PY'
import json, sys
(path, rate, frames, channels, dmc, padded, pieces, u8_frames, u8_dmc, f32_rate, wav_samples) = sys.argv[1:]
objects = [json.loads(line) for line in open(path, encoding="utf-8")]
assert len(objects) == 4, objects
s16, broken, piped, f32 = objects
fields = ["input", "error", "sample_rate", "channels", "format", "frames", "region", "encode_index",
          "encode_hz", "decode_index", "decode_hz", "bits", "dmc_bytes", "output_samples", "start_level",
          "end_level", "padded_dmc_bytes", "padded_output_samples", "pieces", "last_piece_bytes", "kept_first",
          "kept_end", "dc_offset", "normalize_peak", "normalize_gain_q16", "normalize_peak_after", "fit_rate",
          "loop_dmc_bytes", "result"]
for o in (s16, piped, f32):
    assert list(o) == fields, list(o)
    assert o["error"] is None and o["result"] is None, o
assert s16["input"] == "s16_stereo_44100.wav"
assert (s16["sample_rate"], s16["frames"], s16["channels"]) == (int(rate), int(frames), int(channels)), s16
assert s16["format"] == "16-bit pcm" and s16["region"] == "ntsc", s16
assert (s16["encode_index"], s16["encode_hz"], s16["decode_hz"]) == (15, 33144, 33144), s16
assert s16["dmc_bytes"] == int(dmc) and s16["dmc_bytes"] == (s16["bits"] + 7) // 8, s16
assert s16["output_samples"] == int(wav_samples), s16
assert s16["padded_dmc_bytes"] == int(padded) and s16["padded_dmc_bytes"] % 16 == 1, s16
assert s16["pieces"] == int(pieces) and (s16["start_level"], s16["end_level"]) == (64, 64), s16
assert broken == {"input": "broken.wav", "error": "malformed wave file"}, broken
assert piped["input"] == "-" and piped["format"] == "8-bit pcm", piped
assert piped["frames"] == int(u8_frames) and piped["dmc_bytes"] == int(u8_dmc), piped
assert f32["format"] == "32-bit float" and f32["sample_rate"] == int(f32_rate), f32
PY
"$convert" --info --json --pitch=-240 --decode=0 --region=pal u8_mono_22050.wav |
  python3 -c 'import json, sys; o = json.load(sys.stdin); assert o["region"] == "pal" and o["decode_index"] == 0, o' \
    2>err.txt
check "--info --json alone: one object for json.load" test $? -eq 0 -a ! -s err.txt

# kiv-convert.exe under Wine: standard input and output as bytes, untranslated.
if [ -f "$convert_exe" ] && command -v wine >/dev/null; then
  sox s16_stereo_44100.wav -t wav - 2>/dev/null | wine "$convert_exe" - win_sox.dmc 2>/dev/null
  check "sox | kiv-convert.exe - file: the native bytes" cmp -s win_sox.dmc s16_stereo_44100.dmc
  ffmpeg_quiet -i u8_mono_22050.wav -f wav - | wine "$convert_exe" --format=wav - - >win_ffmpeg.wav 2>/dev/null
  check "ffmpeg | kiv-convert.exe - - (.wav): the native bytes" cmp -s win_ffmpeg.wav u8_mono_22050.out.wav
  wine "$convert_exe" s16_stereo_44100.wav - >win_stdout.dmc 2>/dev/null
  check "kiv-convert.exe to standard output: the native bytes" cmp -s win_stdout.dmc s16_stereo_44100.dmc
  wine "$convert_exe" - win_cut.dmc <stream.bin >/dev/null 2>err.txt
  check "kiv-convert.exe: a text on standard input is refused" grep -qF "malformed wave file" err.txt
  wine "$convert_exe" --info --json s16_stereo_44100.wav broken.wav 2>/dev/null | tr -d '\r' >win_info.json
  head -n1 info.json >native_first.json
  check "kiv-convert.exe --info --json: the native object, and json reads both lines" python3 -c '
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
native = json.loads(open(sys.argv[2]).readline())
native.update(padded_dmc_bytes=None, padded_output_samples=None, pieces=None, last_piece_bytes=None)
assert lines[0] == native, (lines[0], native)
assert lines[1] == {"input": "broken.wav", "error": "malformed wave file"}, lines[1]' win_info.json native_first.json
else
  echo "FAIL: no kiv-convert.exe or no wine"
  failed=$((failed + 1))
fi

finish cli_pipes
