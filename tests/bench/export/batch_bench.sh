#!/usr/bin/env bash
# kiv-convert's batch mode on 200 one-second drum samples (hydrogen-drumkits, made
# 44.1 kHz 16-bit mono and exactly one second long by sox): wall time with -j on
# every core against -j 1 in the same run, medians of several runs, and the ratio.
#   tests/bench/export/batch_bench.sh [NATIVE_BUILD_DIR] [RUNS] [FORMAT] [OPTIONS...]
# Use a Release build: cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
format=${3:-dmc}
shift $(($# < 3 ? $# : 3))
convert="$build/cli/kiv-convert"
[ -x "$convert" ] || { echo "no $convert (build the kiv-convert target first)"; exit 1; }
kits=/usr/share/hydrogen/data/drumkits
[ -d "$kits" ] || { echo "needs hydrogen-drumkits"; exit 1; }

work=$(mktemp -d /tmp/kiv-batch-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
n=0
while IFS= read -r drum && [ "$n" -lt 200 ]; do
  n=$((n + 1))
  # pad then trim: exactly 44100 frames, however long the drum was
  sox "$drum" -r 44100 -c 1 -b 16 "$work/in/drum$n.wav" pad 0 1 trim 0 1 2>/dev/null || n=$((n - 1))
done < <(find "$kits" -type f \( -iname '*.wav' -o -iname '*.flac' \) | LC_ALL=C sort)
[ "$n" -eq 200 ] || { echo "only $n drum samples"; exit 1; }
cores=$(nproc)
echo "200 inputs of $(soxi -s "$work/in/drum1.wav") frames; $cores cores; format $format $*"

seconds() { # command...: the wall time of the command in seconds
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
for run in $(seq "$runs"); do
  one=$(seconds "$convert" -q -j 1 --format="$format" "$@" --output-dir="$work/out" "$work"/in/*.wav 2>/dev/null)
  all=$(seconds "$convert" -q -j "$cores" --format="$format" "$@" --output-dir="$work/out" "$work"/in/*.wav 2>/dev/null)
  echo "$one" >>"$work/one"
  echo "$all" >>"$work/all"
  echo "run $run: -j 1 ${one} s, -j $cores ${all} s"
done
[ "$(find "$work/out" -type f | wc -l)" -eq 200 ] || { echo "not every output was written"; exit 1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
one=$(median <"$work/one")
all=$(median <"$work/all")
echo "median: -j 1 ${one} s, -j $cores ${all} s; speed-up $(awk -v a="$one" -v b="$all" 'BEGIN { printf "%.2f", a / b }') x"
