#!/bin/sh
# Writes ADPCM files with sox, each with sox's own 16-bit decode beside it (.raw),
# and copies cut inside their last block, as a file copied short would be.
#   make_sox_files.sh SOX OUTDIR
set -eu
sox=$1
out=$2
mkdir -p "$out"
rm -f "$out"/*.wav "$out"/*.raw "$out"/list.txt
for encoding in ima-adpcm ms-adpcm; do
  for channels in 1 2; do
    for rate in 8000 11025 22050 44100 48000; do
      for signal in sweep loud; do
        name=${encoding%%-*}_${channels}ch_${rate}_$signal
        # Different signals per channel, so that a swap of the channels shows.
        case $signal in
          sweep) synth="synth 0.4 sine 200-6000 square 3000-100 vol 0.8" ;;
          loud) synth="synth 0.3 square 700 whitenoise gain 6" ;;
        esac
        # shellcheck disable=SC2086
        "$sox" -V1 -n -r "$rate" -c "$channels" -e "$encoding" "$out/$name.wav" $synth
        "$sox" -V1 "$out/$name.wav" -t raw -e signed-integer -b 16 "$out/$name.raw"
        echo "$name" >>"$out/list.txt"
        size=$(wc -c <"$out/$name.wav")
        for cut in 37 250; do
          head -c $((size - cut)) "$out/$name.wav" >"$out/${name}_cut$cut.wav"
          "$sox" -V0 "$out/${name}_cut$cut.wav" -t raw -e signed-integer -b 16 "$out/${name}_cut$cut.raw"
          echo "${name}_cut$cut" >>"$out/list.txt"
        done
      done
    done
  done
done
