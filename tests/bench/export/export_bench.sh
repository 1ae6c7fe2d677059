#!/usr/bin/env bash
# kiv-convert's exports against `cat FILE > /dev/null` in the same run: wall time
# and peak resident memory, medians of several runs, for one or more builds side
# by side (a baseline and a candidate), whose outputs must be byte-identical.
#
#   tests/bench/export/export_bench.sh [--runs N] [--quick] LABEL=KIV_CONVERT...
#
# The hour: a one-hour 44.1 kHz 16-bit stereo WAV (about 635 MB) made by sox,
# .dmc and .wav. The scaling table: 1, 10 and 60 minutes; at 10 minutes mono,
# 8-, 24-bit and float, 8 kHz and 192 kHz, pitch -240 and +240, the equaliser on.
# --quick leaves out the scaling table. The files live in /tmp and are deleted at
# the end. Use Release builds: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
set -euo pipefail
runs=5
quick=0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--runs N] [--quick] LABEL=KIV_CONVERT..."; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)"; exit 1; }
labels=()
declare -A binary
for arg in "$@"; do
  label=${arg%%=*}
  binary[$label]=${arg#*=}
  [ -x "${binary[$label]}" ] || { echo "no ${binary[$label]}"; exit 1; }
  labels+=("$label")
done

work=$(mktemp -d /tmp/kiv-export-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
signal=(sine 300-3000 sine 5000 tremolo 5 40 gain -6)
make_wav() { # name seconds sox-output-options...
  local name=$1 seconds=$2
  shift 2
  sox -R -n "$@" "$work/$name.wav" synth "$seconds" "${signal[@]}"
}

# measure FILE COMMAND...: prints "seconds kib"
measure() {
  local file=$1
  shift
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null || { cat "$work/time.txt" >&2; exit 1; }
  local wall kib
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  echo "$wall $kib" >>"$file"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# row NAME INPUT OPTIONS...: cat, then every build's .dmc and .wav, runs times
# round robin; one line per build, outputs compared with the first build's.
row() {
  local name=$1 input=$2
  shift 2
  cat "$input" >/dev/null  # page cache warm
  rm -f "$work"/m.*
  for _ in $(seq "$runs"); do
    measure "$work/m.cat" sh -c "cat '$input' >/dev/null"
    for label in "${labels[@]}"; do
      for kind in dmc wav; do
        measure "$work/m.$label.$kind" "${binary[$label]}" -q "$@" "$input" "$work/out.$label.$kind"
      done
    done
  done
  local cat_s
  cat_s=$(cut -d' ' -f1 "$work/m.cat" | median)
  for label in "${labels[@]}"; do
    local line="" same="same"
    for kind in dmc wav; do
      local s kib
      s=$(cut -d' ' -f1 "$work/m.$label.$kind" | median)
      kib=$(cut -d' ' -f2 "$work/m.$label.$kind" | median)
      line+=$(awk -v s="$s" -v c="$cat_s" -v k="$kib" 'BEGIN { printf " %7.2f %6.1fx %6d", s, (c > 0 ? s / c : 0), k }')
      cmp -s "$work/out.${labels[0]}.$kind" "$work/out.$label.$kind" || same="DIFFERENT"
    done
    printf "%-22s %-10s %6.2f |%s | %s\n" "$name" "$label" "$cat_s" "$line" "$same"
  done
  rm -f "$work"/out.*
}

header() {
  printf "%-22s %-10s %6s | %7s %7s %6s %7s %7s %6s | %s\n" "input" "build" "cat s" "dmc s" "/cat" "KiB" \
    "wav s" "/cat" "KiB" "outputs"
}

echo "making the hour ..."
make_wav hour 3600 -r 44100 -c 2 -b 16
ls -l "$work/hour.wav"
header
row "60 min 44.1k 16 st" "$work/hour.wav"
if [ "$quick" = 0 ]; then
  rm -f "$work/hour.wav"
  make_wav m1 60 -r 44100 -c 2 -b 16
  make_wav m10 600 -r 44100 -c 2 -b 16
  row "1 min 44.1k 16 st" "$work/m1.wav"
  row "10 min 44.1k 16 st" "$work/m10.wav"
  row "10 min pitch -240" "$work/m10.wav" --pitch=-240
  row "10 min pitch +240" "$work/m10.wav" --pitch=240
  row "10 min eq on" "$work/m10.wav" --low=6 --mid=-3 --high=9
  rm -f "$work/m1.wav" "$work/m10.wav"
  variants=("mono 16:-r 44100 -c 1 -b 16" "8-bit st:-r 44100 -c 2 -b 8" "24-bit st:-r 44100 -c 2 -b 24"
    "float st:-r 44100 -c 2 -e floating-point -b 32" "8k 16 st:-r 8000 -c 2 -b 16" "192k 16 st:-r 192000 -c 2 -b 16")
  for v in "${variants[@]}"; do
    # shellcheck disable=SC2086
    make_wav variant 600 ${v#*:}
    row "10 min ${v%%:*}" "$work/variant.wav"
    rm -f "$work/variant.wav"
  done
fi
