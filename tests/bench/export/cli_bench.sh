#!/usr/bin/env bash
# kiv-convert on a one-hour 44.1 kHz 16-bit stereo WAV (about 635 MB, made by sox in
# /tmp): wall time and peak resident memory of the .dmc and the .wav export, against
# `cat FILE > /dev/null` in the same run, medians of several runs. The big files are
# deleted at the end.
#   tests/bench/export/cli_bench.sh [NATIVE_BUILD_DIR] [RUNS]
# Use a Release build: cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
convert="$build/cli/kiv-convert"
[ -x "$convert" ] || { echo "no $convert (build the kiv-convert target first)"; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)"; exit 1; }

work=$(mktemp -d /tmp/kiv-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
input="$work/hour.wav"
echo "making $input ..."
sox -n -r 44100 -c 2 -b 16 "$input" synth 3600 sine 300-3000 sine 5000 tremolo 5 40 gain -6
ls -l "$input"
cat "$input" >/dev/null  # page cache warm

# measure LABEL COMMAND...: appends "seconds kib" to $work/LABEL
measure() {
  local label=$1
  shift
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null
  local wall kib
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  echo "$wall $kib" >>"$work/$label"
}

for run in $(seq "$runs"); do
  measure cat sh -c "cat '$input' >/dev/null"
  measure dmc "$convert" -q "$input" "$work/out.dmc"
  measure wav "$convert" -q "$input" "$work/out.wav"
  echo "run $run: cat $(tail -1 "$work/cat") | dmc $(tail -1 "$work/dmc") | wav $(tail -1 "$work/wav")  (s KiB)"
done
ls -l "$work/out.dmc" "$work/out.wav"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cat_s=$(cut -d' ' -f1 "$work/cat" | median)
for label in dmc wav; do
  s=$(cut -d' ' -f1 "$work/$label" | median)
  kib=$(cut -d' ' -f2 "$work/$label" | median)
  echo "$label export: median ${s} s, peak RSS median ${kib} KiB, $(awk -v a="$s" -v b="$cat_s" 'BEGIN { printf "%.1f", a / b }') x cat (${cat_s} s)"
done
