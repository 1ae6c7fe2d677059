#!/usr/bin/env bash
# kiv-convert as a new user meets it, on real files: a missing --output-dir, what
# --info --json says of refusals, empty standard input and .dmc inputs (read by
# Python's json module), the help, the units of the text --info, refusals that say
# why, and audio files that are not WAV (FLAC, AIFF, MP3, Ogg) read through
# libsndfile natively and named by kind on Windows.
# $1 = the Windows build directory, $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_everyday "$1" "$2" sox ffmpeg python3

kits=/usr/share/hydrogen/data/drumkits
kick="$kits/The Black Pearl 1.0/PearlKick-Softest.wav"
snare="$kits/The Black Pearl 1.0/HandClap.wav"
if [ ! -f "$kick" ] || [ ! -f "$snare" ]; then
  echo "FAIL: hydrogen-drumkits' The Black Pearl is missing"
  exit 1
fi
cp "$kick" kick.wav
cp "$snare" snare.wav
sox -n -r 22050 -c 1 -b 16 silent.wav trim 0 0.2 2>/dev/null
sox -n -r 44100 -c 1 -b 16 tone.wav synth 0.5 sine 440 vol 0.5 dcshift 0.05 2>/dev/null

# A missing --output-dir is made with its parents; the first line says so.
"$convert" -q --pad kick.wav snare.wav --output-dir=out/dpcm/kits 2>err.txt
check "missing --output-dir: exit 0" test $? -eq 0
check "missing --output-dir: the first line says it was made" test "$(head -n1 err.txt)" = \
  "kiv-convert: 'out/dpcm/kits': made the directory, which did not exist"
check "missing --output-dir: both outputs in it" test -s out/dpcm/kits/kick.dmc -a -s out/dpcm/kits/snare.dmc
"$convert" -q kick.wav --output-dir=out/dpcm/kits 2>err.txt
check "an existing --output-dir: no such line" test "$(grep -c 'made the directory' err.txt)" -eq 0
: >a_file
"$convert" -q kick.wav --output-dir=a_file/x 2>err.txt
check "an --output-dir under a file: exit 1" test $? -eq 1
check "an --output-dir under a file: named with the reason" grep -qxF \
  "kiv-convert: 'a_file/x': cannot make the directory (Not a directory); nothing was written" err.txt

# --info --json: settings that cannot be converted go in result beside every other
# field; an input that cannot be opened (an empty standard input among them) has
# error alone, and the others are still described.
"$convert" -q kick.wav kick.dmc
json_case() { # name options...
  local name=$1
  shift
  : | "$convert" --info --json "$@" >"$name.json" 2>"$name.err"
  echo $? >"$name.status"
}
json_case fit --fit --max-bytes=17 kick.wav snare.wav
json_case trim --trim silent.wav kick.wav
json_case start --start=9.5 kick.wav
json_case stdin kick.wav - snare.wav
json_case dmc kick.dmc kick.wav
json_case dmc_alone kick.dmc
"$convert" --info kick.dmc >dmc_text.txt 2>&1
"$convert" --info kick.dmc kick.wav >dmc_list.txt 2>&1
check "a .dmc in a text list is described" grep -qx "format: dmc stream" dmc_list.txt
check "every refusal in result, every failure in error" python3 - <<'PY'
import json
fields = ["input", "error", "sample_rate", "channels", "format", "frames", "region", "encode_index",
          "encode_hz", "decode_index", "decode_hz", "bits", "dmc_bytes", "output_samples", "start_level",
          "end_level", "padded_dmc_bytes", "padded_output_samples", "pieces", "last_piece_bytes", "kept_first",
          "kept_end", "dc_offset", "normalize_peak", "normalize_gain_q16", "normalize_peak_after", "fit_rate",
          "loop_dmc_bytes", "result"]
def case(name):
    objects = [json.loads(line) for line in open(name + ".json", encoding="utf-8")]
    return objects, int(open(name + ".status").read())
def refused(o, start):
    assert list(o) == fields, list(o)
    assert o["error"] is None and o["result"].startswith(start), o
    assert o["sample_rate"] > 0 and o["frames"] > 0 and o["format"] == "16-bit pcm", o
objects, status = case("fit")
assert status == 1 and len(objects) == 2, objects
for o in objects:
    refused(o, "no rate fits 17 bytes: the smallest .dmc is ")
    assert o["fit_rate"] is None, o
objects, status = case("trim")
assert status == 1 and len(objects) == 2, objects
refused(objects[0], "nothing to keep: --trim finds no frame")
assert objects[0]["kept_first"] is None, objects[0]
assert objects[1]["result"] is None and objects[1]["kept_end"] > objects[1]["kept_first"], objects[1]
objects, status = case("start")
assert status == 1 and len(objects) == 1, objects
refused(objects[0], "--start is at frame ")
objects, status = case("stdin")
assert status == 1 and [o["input"] for o in objects] == ["kick.wav", "-", "snare.wav"], objects
assert objects[1] == {"input": "-", "error": "empty"}, objects[1]
assert objects[0]["result"] is None and objects[2]["result"] is None, objects
objects, status = case("dmc")
assert status == 0 and len(objects) == 2, objects
dmc, wav = objects
assert list(dmc) == fields, list(dmc)
data = open("kick.dmc", "rb").read()
assert dmc["format"] == "dmc stream" and dmc["error"] is None and dmc["result"] is None, dmc
assert dmc["dmc_bytes"] == len(data) == wav["dmc_bytes"] and dmc["bits"] == 8 * len(data), dmc
assert dmc["decode_index"] == 15 and dmc["decode_hz"] == 33144, dmc
level = 64
for byte in data:
    for bit in range(8):
        if byte >> bit & 1:
            level += 2 if level <= 125 else 0
        else:
            level -= 2 if level >= 2 else 0
assert dmc["start_level"] == 64 and dmc["end_level"] == level, (dmc, level)
assert dmc["sample_rate"] is None and dmc["encode_index"] is None, dmc
alone, status = case("dmc_alone")
assert status == 0 and alone == [dmc], (alone, dmc)
text = dict(line.split(": ", 1) for line in open("dmc_text.txt").read().splitlines() if ": " in line)
assert int(text["output samples"]) == dmc["output_samples"] and int(text["end level"]) == level, text
PY
check "an empty standard input is named on stderr" grep -qxF "kiv-convert: standard input: empty" stdin.err

# The help names .dmc input, the exit codes and the man page; --segment speaks of the c format.
"$convert" --help >help.txt
for wanted in "IN.dmc OUT.wav" "exit status: 0 " "1 when any" "2 for a command line" "130 on Ctrl+C" \
  "man kiv-convert" "(--format=c, for cc65)"; do
  check "--help: $wanted" grep -qF -- "$wanted" help.txt
done
check "--help: no cc65 include" test "$(grep -c 'cc65 include' help.txt)" -eq 0

# The text --info gives the levels' dBFS beside the raw values.
"$convert" --info --dc-block --normalize=-6 tone.wav >units.txt
check "--info: the DC offset in dBFS" grep -qE '^dc offset removed: [0-9]+ \(-2[0-9]\.[0-9] dBFS\)$' units.txt
check "--info: the peaks in dBFS" grep -qE \
  '^normalize: peak [0-9]+ \(-[0-9]+\.[0-9] dBFS\), gain [0-9]+/65536 \([0-9.]+\), peak after [0-9]+ \(-6\.[0-9] dBFS\)$' \
  units.txt

# Refusals say why, after the text.
printf 'just some text, no wave\n' >text.wav
sox -n -r 8000 -c 3 -b 16 three.wav synth 0.1 sine 300 2>/dev/null
sox -n -r 8000 -c 1 -e a-law alaw.wav synth 0.1 sine 300 2>/dev/null
sox -n -r 8000 -c 1 -b 64 -e floating-point double.wav synth 0.1 sine 300 2>/dev/null
refusal_case() { # input line
  "$convert" -q "$1" out.dmc 2>err.txt
  check "$1: exit 1" test $? -eq 1
  check "$1: $2" grep -qxF "kiv-convert: $1: $2" err.txt
}
refusal_case text.wav "malformed wave file (not a RIFF/WAVE file)"
refusal_case three.wav "unsupported wave file (3 channels; KIV takes mono or stereo)"
refusal_case alaw.wav "unsupported wave file (a-law)"
refusal_case double.wav "unsupported wave file (64-bit float; KIV takes 32)"
"$convert" -q --output-dir=refused three.wav kick.wav 2>err.txt
check "a batch line says why" grep -qxF "three.wav: unsupported wave file (3 channels; KIV takes mono or stereo)" err.txt

# Files that are not WAV, made from a WAV by sox and ffmpeg: the same bytes as that
# WAV (lossy ones as ffmpeg's decode of the same file), alone, from standard input,
# in a batch and described by --info.
sox -R -n -r 44100 -c 2 -b 16 music.wav synth 1.5 pluck C3 pluck E4 fade 0 1.5 0.3 2>/dev/null
sox -R -n -r 48000 -c 1 -b 24 deep.wav synth 0.7 sine 200-3000 vol 0.7 2>/dev/null
sox music.wav music.flac
sox deep.wav deep.flac
sox music.wav music.aiff
ffmpeg_quiet() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ffmpeg_quiet -i music.wav -c:a libmp3lame -b:a 128k music.mp3
ffmpeg_quiet -i music.wav -c:a libvorbis music.ogg
aiff_drum="$kits/Audiophob/25671__walter-odington__garage-city-snare-snappy.wav"
mkdir mp3dec ref got
ffmpeg_quiet -i music.mp3 mp3dec/music.wav
# Each output under its input's stem, so that an include file's label is the same.
for option in "" "--format=wav" "--encoder=trellis --pad" "--format=ca65 --normalize --trim"; do
  # shellcheck disable=SC2086
  {
    "$convert" -q $option music.wav ref/music.dmc
    "$convert" -q $option deep.wav ref/deep.dmc
    "$convert" -q $option mp3dec/music.wav ref/music_mp3.dmc
    "$convert" -q $option music.flac got/music.dmc
    "$convert" -q $option deep.flac got/deep.dmc
    "$convert" -q $option music.aiff got/music_aiff.dmc
    "$convert" -q $option music.mp3 got/music_mp3.dmc
  } 2>err.txt
  check "[$option] no line on stderr" test "$(grep -vc 'note: the .dmc is' err.txt)" -eq 0
  check "[$option] FLAC: the WAV's bytes" cmp -s got/music.dmc ref/music.dmc
  check "[$option] 24-bit FLAC: the WAV's bytes" cmp -s got/deep.dmc ref/deep.dmc
  sed 's/music_aiff/music/g' got/music_aiff.dmc >got/aiff_as_music.dmc
  check "[$option] AIFF: the WAV's bytes" cmp -s got/aiff_as_music.dmc ref/music.dmc
  # libsndfile (mpg123) and ffmpeg decode MP3 within a twentieth of a 16-bit step of
  # each other, so a few samples round apart: the same length, and a bit in a
  # thousand at most may differ (the encoders' own choices near a tie).
  check "[$option] MP3: the bytes of ffmpeg's decode, but for a bit in a thousand" python3 -c '
import sys
a, b = (open(name, "rb").read() for name in sys.argv[1:])
differ = sum(bin(x ^ y).count("1") for x, y in zip(a, b))
assert len(a) == len(b) and differ * 1000 <= 8 * len(a), (len(a), len(b), differ)' got/music_mp3.dmc ref/music_mp3.dmc
done
"$convert" --info --json music.mp3 mp3dec/music.wav >mp3.json
check "MP3: as many frames as ffmpeg's decode" python3 -c '
import json, sys
mp3, wav = [json.loads(line) for line in open(sys.argv[1])]
assert mp3["frames"] == wav["frames"] and mp3["sample_rate"] == wav["sample_rate"], (mp3, wav)' mp3.json
sox music.wav -t flac - | "$convert" -q - stdin.dmc
"$convert" -q music.wav music.dmc
check "FLAC on standard input: the WAV's bytes" cmp -s stdin.dmc music.dmc
"$convert" -q music.ogg music.ogg.dmc 2>err.txt
check "Ogg: converts" test $? -eq 0 -a -s music.ogg.dmc
check "Ogg: as long as the WAV" test "$(size music.ogg.dmc)" -eq "$(size music.dmc)"
sox "$aiff_drum" drum_ref.wav
cp "$aiff_drum" aiff_drum.wav
"$convert" -q aiff_drum.wav aiff_drum.dmc && "$convert" -q drum_ref.wav drum_ref.dmc
check "hydrogen's AIFF under a .wav name: sox's WAV of it" cmp -s aiff_drum.dmc drum_ref.dmc
# hydrogen's own FLAC kits against sox's WAV of each, in one batch.
mkdir kit_flac kit_wav
for f in "$kits/ElectricEmpireKit/EE_Kick_Low_1.flac" "$kits/ElectricEmpireKit/EE_Snare_1.flac" \
  "$kits/ColomboAcousticDrumkit/snare-opaque-2mics_normal-shot1.flac"; do
  cp "$f" kit_flac/
  sox "$f" "kit_wav/$(basename "$f" .flac).wav"
done
"$convert" -q --format=ca65 --normalize --output-dir=kit_flac_out kit_flac/*.flac 2>/dev/null
"$convert" -q --format=ca65 --normalize --output-dir=kit_wav_out kit_wav/*.wav 2>/dev/null
check "hydrogen's FLAC kits: the bytes of sox's WAVs" diff -r kit_flac_out kit_wav_out
check "hydrogen's FLAC kits: three includes" test "$(find kit_flac_out -name '*.s' | wc -l)" -eq 3
# --bank takes them too: hydrogen's FLACs give the bank of sox's WAVs.
mkdir bank_flac bank_wav
"$convert" -q --fit kit_flac/*.flac --bank=bank_flac/kit.s 2>err.txt
check "--bank of FLACs: exit 0" test $? -eq 0 -a -s bank_flac/kit.s
"$convert" -q --fit kit_wav/*.wav --bank=bank_wav/kit.s 2>/dev/null
check "--bank of FLACs: the bank of the WAVs" diff -r bank_flac bank_wav
"$convert" -q -j3 --output-dir=mixed music.flac aiff_drum.wav kick.wav text.wav 2>err.txt
check "a batch of kinds: exit 1 for the text" test $? -eq 1
check "a batch of kinds: FLAC" cmp -s mixed/music.dmc music.dmc
check "a batch of kinds: AIFF" cmp -s mixed/aiff_drum.dmc drum_ref.dmc
check "a batch of kinds: the text refused" grep -qxF "text.wav: malformed wave file (not a RIFF/WAVE file)" err.txt
"$convert" --info --json music.flac deep.flac music.aiff music.mp3 music.ogg text.wav >kinds.json 2>/dev/null
check "--info --json names what each file is" python3 - <<'PY'
import json
objects = [json.loads(line) for line in open("kinds.json")]
formats = [o.get("format") for o in objects]
assert formats == ["flac 16-bit", "flac 24-bit", "aiff 16-bit", "mp3", "ogg vorbis", None], formats
assert objects[0]["sample_rate"] == 44100 and objects[0]["channels"] == 2 and objects[0]["frames"] == 66150, objects[0]
assert objects[1]["sample_rate"] == 48000 and objects[1]["channels"] == 1, objects[1]
assert objects[5] == {"input": "text.wav", "error": "malformed wave file"}, objects[5]
PY
cp music.flac self.flac
"$convert" -q --format=dmc self.flac self.flac 2>err.txt
check "a FLAC as its own destination: refused" grep -qxF "kiv-convert: self.flac: cannot write file (the input file itself)" err.txt
check "a FLAC as its own destination: kept" cmp -s self.flac music.flac
head -c 3000 music.flac >cut.flac
"$convert" -q cut.flac out.dmc 2>err.txt
check "a cut FLAC: why" grep -qxF "kiv-convert: cut.flac: malformed wave file (a FLAC file that libsndfile cannot read: no samples)" err.txt

# Windows has no libsndfile: kiv-convert.exe names what the file is.
if [ -f "$convert_exe" ] && command -v wine >/dev/null; then
  for pair in "music.flac:a FLAC file" "music.mp3:an MP3 file" "music.ogg:an Ogg file" "aiff_drum.wav:an AIFF file"; do
    file=${pair%%:*}
    WINEDEBUG=-all wine "$convert_exe" -q "$file" out.dmc 2>err.txt
    check "kiv-convert.exe $file: ${pair#*:}, not a WAV" grep -qF "$file: malformed wave file (${pair#*:}, not a WAV)" err.txt
  done
  WINEDEBUG=-all wine "$convert_exe" -q three.wav out.dmc 2>err.txt
  check "kiv-convert.exe: the reason for 3 channels" grep -qF "three.wav: unsupported wave file (3 channels; KIV takes mono or stereo)" err.txt
else
  echo "FAIL: no kiv-convert.exe or no wine"
  failed=$((failed + 1))
fi

finish cli_everyday
