# shellcheck shell=bash
# The console harness as shell functions, for the end-to-end scripts. Source it
# with the native build directory in KIV_NATIVE_BUILD:
#
#   console_play OUT.wav SECONDS [build_nsf.sh options] PIECE.dmc...
#     builds the NSF player around the pieces (tests/console/build_nsf.sh: --rate=N,
#     --region=ntsc|pal, --level=N to write $4011 first, --loop) and renders SECONDS
#     of it on libgme to a 16-bit mono 44100 Hz WAV.
#   console_play_bank OUT.wav SECONDS SONG [--region=ntsc|pal] KIT.s
#     builds the bank player around a bank set's ca65 include (build_bank_nsf.sh)
#     and renders SECONDS of song SONG: the table's row SONG played from its bank.
#   console_pitch KIV.wav CONSOLE.wav F0  ->  "KIV_HZ CONSOLE_HZ RATIO"
#   console_match KIV.wav CONSOLE.wav [MAX_LAG]  ->  "CORRELATION LAG CLOCK_RATIO WORST_50MS_WINDOW"
#     (the lag and the clock ratio of the emulator fitted)
#   console_loop KIV.wav CONSOLE.wav REPEATS PERIOD [MAX_LAG]
#     ->  "CORRELATION WORST_SEAM_WINDOW WORST_OFFSET_STEPS": KIV.wav one pass of
#     a looping sample PERIOD samples long, CONSOLE.wav REPEATS passes of it
#
# Compare with KIV's --no-model .wav: libgme's DMC output is linear, without the
# console's DAC curve. Its clock is off by about 0.012 % (NTSC) and 0.018 % (PAL).

console_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

console_play() { # out.wav seconds [options] pieces...
  local out=$1 seconds=$2
  shift 2
  local nsf
  nsf=$(mktemp /tmp/kiv-console.XXXXXX.nsf)
  "$console_dir/build_nsf.sh" "$nsf" "$@" 2>&1 >/dev/null | sed 's/^/console_play: /' >&2
  if [ ! -s "$nsf" ]; then
    rm -f "$nsf"
    return 1
  fi
  "$KIV_NATIVE_BUILD/tests/console/nsf_render" "$nsf" "$out" "$seconds"
  local status=$?
  rm -f "$nsf"
  return $status
}

console_play_bank() { # out.wav seconds song [options] kit.s
  local out=$1 seconds=$2 song=$3
  shift 3
  local nsf
  nsf=$(mktemp /tmp/kiv-console.XXXXXX.nsf)
  "$console_dir/build_bank_nsf.sh" "$nsf" "$@" 2>&1 >/dev/null | sed 's/^/console_play_bank: /' >&2
  if [ ! -s "$nsf" ]; then
    rm -f "$nsf"
    return 1
  fi
  "$KIV_NATIVE_BUILD/tests/console/nsf_render" "$nsf" "$out" "$seconds" "$song"
  local status=$?
  rm -f "$nsf"
  return $status
}

console_pitch() { "$KIV_NATIVE_BUILD/tests/console/console_compare" pitch "$@"; }
console_match() { "$KIV_NATIVE_BUILD/tests/console/console_compare" match "$@"; }
console_loop() { "$KIV_NATIVE_BUILD/tests/console/console_compare" loop "$@"; }
