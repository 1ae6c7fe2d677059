#!/usr/bin/env bash
# Writes WAV files made by sox, and sox's own decodings of them, into DIR:
#   NAME.wav, NAME.ref (sox's exact samples: raw s32, or raw f32 for float files),
#   NAME.s16 (sox's 16-bit decoding without dither), and manifest.txt with one
#   line per file: NAME KIND BITS CHANNELS RATE EXPECTED_TAG (0 = refused) STORED_TAG.
# Without sox the folder is left without a manifest and the tests skip.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
command -v sox >/dev/null || { echo "sox not found: no fixtures"; exit 0; }
cd "$dir"
: > manifest.tmp

# make NAME KIND BITS CHANNELS RATE SECONDS TYPE [TAG] -- sox synth arguments
make() {
  local name=$1 kind=$2 bits=$3 channels=$4 rate=$5 seconds=$6 type=$7 tag=${8:-}
  shift 9  # the "--" too
  local encoding=(-e signed-integer)
  [ "$kind" = float ] && encoding=(-e floating-point)
  [ "$bits" = 8 ] && encoding=(-e unsigned-integer)
  sox -V1 -R -D -n -r "$rate" -c "$channels" -b "$bits" "${encoding[@]}" -t "$type" "$name.wav" \
    synth "$seconds" "$@"
  if [ "$kind" = float ]; then
    sox -V1 -R -D "$name.wav" -t f32 "$name.ref"
  else
    sox -V1 -R -D "$name.wav" -t s32 "$name.ref"
  fi
  sox -V1 -R -D "$name.wav" -t s16 "$name.s16"
  # The tag as the file holds it: 65534 for sox's extensible form.
  local stored
  stored=$(od -An -tu2 -j20 -N2 "$name.wav" | tr -d ' ')
  echo "$name $kind $bits $channels $rate $tag $stored" >> manifest.tmp
}

noise=(whitenoise vol 0.98)
mix=(sine 997 sine 43 vol 0.99)
rates=(8000 11025 22050 44100 48000 96000 192000)
i=0
for type in wav wavpcm; do
  for bits in 8 16 24 32; do
    # 8- and 16-bit mono/stereo files are the same for both types.
    if [ "$type" = wavpcm ] && [ "$bits" -le 16 ]; then continue; fi
    for channels in 1 2; do
      rate=${rates[$((i % ${#rates[@]}))]}; i=$((i + 1))
      make "s${bits}_${channels}ch_${rate}_${type}" int "$bits" "$channels" "$rate" 0.7 "$type" 1 -- "${noise[@]}"
      make "s${bits}_${channels}ch_${rate}_${type}_tone" int "$bits" "$channels" "$rate" 0.3 "$type" 1 -- "${mix[@]}"
    done
  done
  for channels in 1 2; do
    rate=${rates[$((i % ${#rates[@]}))]}; i=$((i + 1))
    make "f32_${channels}ch_${rate}_${type}" float 32 "$channels" "$rate" 0.7 "$type" 3 -- "${noise[@]}"
  done
done
# Rate limits: 1 Hz and 768000 Hz, the latter over several cache pages.
make s16_1ch_1hz int 16 1 1 400 wav 1 -- sine 0.1
make s16_2ch_1hz int 16 2 1 400 wav 1 -- sine 0.1
make s16_1ch_768000 int 16 1 768000 0.5 wav 1 -- "${noise[@]}"
make s24_2ch_768000 int 24 2 768000 0.3 wav 1 -- "${noise[@]}"
make f32_2ch_768000 float 32 2 768000 0.3 wav 3 -- "${mix[@]}"
# Refused: three channels (sox writes the extensible form).
make s16_3ch_44100 int 16 3 44100 0.1 wav 0 -- "${mix[@]}"
mv manifest.tmp manifest.txt
echo "$(wc -l < manifest.txt) sox fixtures in $dir"
