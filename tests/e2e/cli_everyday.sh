#!/usr/bin/env bash
# kiv-convert as a new user meets it, on real files: a missing --output-dir, what
# --info --json says of refusals, empty standard input and .dmc inputs (read by
# Python's json module), the help, and the units of the text --info.
# $1 = the Windows build directory, $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_everyday "$1" "$2" sox python3

kits=/usr/share/hydrogen/data/drumkits
kick="$kits/The Black Pearl 1.0/PearlKick-Softest.wav"
snare="$kits/The Black Pearl 1.0/HandClap.wav"
[ -f "$kick" ] && [ -f "$snare" ] || { echo "FAIL: hydrogen-drumkits' The Black Pearl is missing"; exit 1; }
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
"$convert" --info kick.dmc >dmc_text.txt 2>&1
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

finish cli_everyday
