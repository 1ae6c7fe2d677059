#!/usr/bin/env bash
# The heard benchmark (trellis_heard_bench) over real clips from Debian packages:
# drum kits (hydrogen-drumkits), speech (alsa-utils' voice prompts, espeak-ng) and
# music that fluidsynth renders with fluid-soundfont-gm from MIDI files written
# here. Every clip is mono, 44100 Hz, peaks at -1 dBFS. $1 = a build directory
# with KIV_BENCHMARKS on; further arguments go to trellis_heard_bench (--rates=,
# --amps=, --bound).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench="$1/tests/bench/engine/trellis/trellis_heard_bench"
shift
[ -x "$bench" ] || { echo "missing $bench (configure with -DKIV_BENCHMARKS=ON)"; exit 1; }
# KIV_HEARD_CLIPS=DIR keeps the clips in DIR for later runs of the benchmark.
if [ -n "${KIV_HEARD_CLIPS:-}" ]; then
  work=$KIV_HEARD_CLIPS
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/kiv-heard-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
clips=()
finish_clip() { # name input...: joined, mono, 44100 Hz, -1 dBFS peak
  local name=$1
  shift
  sox -R "$@" -r 44100 -c 1 -b 16 "$work/$name.wav" gain -n -1
  clips+=("$work/$name.wav")
}

# Drums: each kit's hits in turn, half a second each.
kits=/usr/share/hydrogen/data/drumkits
drum_clip() { # name kit hit...
  local name=$1 kit=$2
  shift 2
  local parts=() i=0
  for hit in "$@"; do
    sox -R "$kits/$kit/$hit" -r 44100 -c 1 -b 16 "$work/$name.$i.wav" trim 0 0.5 pad 0 0.5 trim 0 0.5
    parts+=("$work/$name.$i.wav")
    i=$((i + 1))
  done
  finish_clip "$name" "${parts[@]}" "${parts[@]}"
}
drum_clip drums-acoustic ColomboAcousticDrumkit bassdrum-4mics-br-stereo-normal3.flac \
  snare-opaque-normal-mic-normal_shot2.flac hihat-closed-1.flac tom-mid-1.flac hihat-open-1.flac crash16i__crash1.flac
drum_clip drums-electro HardElectro1 PowR_BD_1.flac PowR_SN_1.flac Hard_CHH_01.flac Clap_1.flac \
  HardHse_K_02.flac Hard_Hse_OHH_1.flac
drum_clip drums-breaks VariBreaks "VP Kick 1.flac" "VP Snare 1.flac" "VP Hat 1 Cl.flac" "VP Tom Mid.flac" \
  "VP Kick 2.flac" "VP Hat 1 Op.flac"

# Speech: the voice prompts, and a sentence from espeak-ng.
alsa=/usr/share/sounds/alsa
finish_clip speech-front "$alsa/Front_Center.wav" "$alsa/Front_Left.wav" "$alsa/Front_Right.wav"
finish_clip speech-rear "$alsa/Rear_Center.wav" "$alsa/Rear_Left.wav" "$alsa/Side_Right.wav"
espeak-ng -w "$work/espeak.wav" "Delta modulation plays one bit at a time, up or down, sixty times a frame."
finish_clip speech-espeak "$work/espeak.wav"

# Music: fluidsynth renders the MIDI files, the first eight seconds.
python3 "$here/make_midi.py" "$work"
for song in bass piano band; do
  fluidsynth -ni -q -g 0.8 -r 44100 -F "$work/$song.raw.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/$song.mid" \
    >/dev/null 2>&1
  sox -R "$work/$song.raw.wav" "$work/$song.trim.wav" trim 0 8
  finish_clip "music-$song" "$work/$song.trim.wav"
done

"$bench" "$@" "${clips[@]}"
