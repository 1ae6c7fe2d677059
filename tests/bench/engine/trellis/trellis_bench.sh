#!/usr/bin/env bash
# The trellis encoder against the greedy one on signals made by sox: SNR of the
# decoded levels against the targets, and speed. sox runs in its repeatable mode,
# so the noise is the same on every run. $1 = a build directory with
# KIV_BENCHMARKS on; further arguments go to trellis_bench (e.g. --delays).
set -euo pipefail
bench="$1/tests/bench/engine/trellis/trellis_bench"
shift
[ -x "$bench" ] || { echo "missing $bench (configure with -DKIV_BENCHMARKS=ON)"; exit 1; }
work=$(mktemp -d /tmp/kiv-trellis-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
seconds=30
make() { # name sox-synth-arguments...
  local name=$1
  shift
  sox -R -n -r 44100 -c 1 -b 16 "$work/$name.wav" "$@"
}
# Speech-like: a sawtooth voice gliding between 100 and 180 Hz through three
# formant bands, syllables from a 4 Hz tremolo, a little breath noise.
make speech synth $seconds sawtooth 100-180 synth $seconds sine amod 0.3 \
  band 700 250 band 1200 400 band 2600 600 tremolo 4 90 gain -n -3
sox -R -n -r 44100 -c 1 -b 16 "$work/breath.wav" synth $seconds pinknoise band 3000 2000 tremolo 5 100 gain -n -24
sox -R -m "$work/speech.wav" "$work/breath.wav" "$work/speech-like.wav" gain -n -3
# Music-like: a plucked chord progression, two chords a second, bass note included.
chords=("C2 C3 E4 G4 C5" "A1 A2 E4 A4 C5" "F1 F2 F4 A4 C5" "G1 G2 D4 G4 B4")
pieces=()
for i in "${!chords[@]}"; do
  voices=()
  for note in ${chords[$i]}; do voices+=(pluck "$note"); done
  make "chord$i" synth 0.5 "${voices[@]}"
done
for _ in $(seq $((seconds / 2))); do
  for i in "${!chords[@]}"; do pieces+=("$work/chord$i.wav"); done
done
sox -R "${pieces[@]}" "$work/music-like.wav" gain -n -3
make sine-440 synth $seconds sine 440 gain -n -6
make sine-2000 synth $seconds sine 2000 gain -n -6
make sweep synth $seconds sine 20-16000 gain -n -6
make lowpass-noise synth $seconds whitenoise lowpass 2000 gain -n -6
"$bench" "$@" "$work/speech-like.wav" "$work/music-like.wav" "$work/sine-440.wav" "$work/sine-2000.wav" \
  "$work/sweep.wav" "$work/lowpass-noise.wav"
