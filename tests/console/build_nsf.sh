#!/usr/bin/env bash
# Builds an NSF that plays .dmc pieces back to back on the DMC channel:
#   build_nsf.sh [--rate=N] [--region=ntsc|pal] [--level=N] [--loop] OUT.nsf PIECE.dmc...
# (options anywhere)
# --rate: the rate index written to $4010 (default 15); --region: the console the
# NSF asks for (default ntsc); --level: the value written to $4011 before the
# first piece (default: none, the counter stays as reset left it, 0); --loop: the
# loop flag, so the last piece repeats. Every piece must be 16n + 1 bytes long,
# at most 4081; each sits at $C000 in a 4 KiB bank of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rate=15 region=0 level=-1 loop=0
files=()
for arg in "$@"; do
  case $arg in
    --rate=*) rate=${arg#--rate=} ;;
    --region=ntsc) region=0 ;;
    --region=pal) region=1 ;;
    --level=*) level=${arg#--level=} ;;
    --loop) loop=1 ;;
    --*) echo "build_nsf.sh: unknown option $arg" >&2; exit 2 ;;
    *) files+=("$arg") ;;
  esac
done
case $rate in [0-9] | 1[0-5]) ;; *) echo "build_nsf.sh: --rate must be 0..15" >&2; exit 2 ;; esac
if [ "$level" != -1 ]; then
  case $level in [0-9] | [1-9][0-9] | 1[01][0-9] | 12[0-7]) ;; *) echo "build_nsf.sh: --level must be 0..127" >&2; exit 2 ;; esac
fi
set -- "${files[@]}"
[ $# -ge 2 ] || { echo "usage: build_nsf.sh [options] OUT.nsf PIECE.dmc..." >&2; exit 2; }
out=$1
shift
[ $# -le 250 ] || { echo "build_nsf.sh: at most 250 pieces" >&2; exit 2; }
work=$(mktemp -d /tmp/kiv-nsf.XXXXXX)
trap 'rm -rf "$work"' EXIT

lengths=()
pieces=$work/pieces.inc
memory="    BANK0: start = \$8000, size = \$1000, file = %O, fill = yes;"
segments="    CODE: load = BANK0, type = ro;"
: >"$pieces"
i=0
for piece in "$@"; do
  size=$(stat -c %s "$piece")
  if [ $((size % 16)) -ne 1 ] || [ "$size" -gt 4081 ]; then
    echo "build_nsf.sh: $piece is $size bytes, not 16n + 1 up to 4081" >&2
    exit 2
  fi
  lengths+=("$(((size - 1) / 16))")
  cp "$piece" "$work/piece$i.dmc"
  printf '.segment "PIECE%d"\n.incbin "piece%d.dmc"\n' "$i" "$i" >>"$pieces"
  memory+=$'\n'"    B$i: start = \$C000, size = \$1000, file = %O, fill = yes;"
  segments+=$'\n'"    PIECE$i: load = B$i, type = ro;"
  i=$((i + 1))
done

{
  echo "RATE = $rate"
  echo "REGION = $region"
  echo "START_LEVEL = $level"
  echo "LOOP = $loop"
  echo "PIECES = $i"
  echo ".define PIECE_LENGTHS .byte $(IFS=,; echo "${lengths[*]}")"
} >"$work/player_config.inc"

cat >"$work/nsf.cfg" <<CFG
MEMORY {
    HEADER: start = \$0000, size = \$80, file = %O, fill = yes;
$memory
}
SEGMENTS {
    HEADER: load = HEADER, type = ro;
$segments
}
CFG

cp "$here/nsf_player.s" "$work/"
echo '.include "pieces.inc"' >>"$work/nsf_player.s"
(cd "$work" && ca65 -o player.o nsf_player.s && ld65 -C nsf.cfg -o player.nsf player.o)
cp "$work/player.nsf" "$out"
