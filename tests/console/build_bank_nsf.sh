#!/usr/bin/env bash
# Builds an NSF around a kiv-convert bank set, a song a sample of its table:
#   build_bank_nsf.sh [--region=ntsc|pal] OUT.nsf KIT.s
# KIT.s is the set's ca65 include (kiv-convert --bank=KIT.s); its banks are
# linked each into a memory area at $C000 that NSF bank switching maps in.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
region=0
files=()
for arg in "$@"; do
  case $arg in
    --region=ntsc) region=0 ;;
    --region=pal) region=1 ;;
    --*) echo "build_bank_nsf.sh: unknown option $arg" >&2; exit 2 ;;
    *) files+=("$arg") ;;
  esac
done
[ ${#files[@]} -eq 2 ] || { echo "usage: build_bank_nsf.sh [--region=ntsc|pal] OUT.nsf KIT.s" >&2; exit 2; }
out=${files[0]} kit=${files[1]}
bank_size=$(sed -n 's/^kit_bank_size = \([0-9]*\)$/\1/p' "$kit")
banks=$(sed -n 's/^kit_banks = \([0-9]*\)$/\1/p' "$kit")
if [ -z "$bank_size" ] || [ -z "$banks" ]; then
  echo "build_bank_nsf.sh: $kit is not a bank set's include named kit" >&2
  exit 2
fi
work=$(mktemp -d /tmp/kiv-bank-nsf.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$kit" "$work/kit.s"
cp "$here/bank_player.s" "$work/"
printf 'BANK_SIZE = %d\nREGION = %d\n' "$bank_size" "$region" >"$work/bank_config.inc"
{
  cat <<'CFG'
MEMORY {
  ZP: start = $00, size = $100, type = rw;
  HEADER: start = $0000, size = $80, file = %O, fill = yes;
  CODE: start = $8000, size = $1000, file = %O, fill = yes;
CFG
  for ((b = 0; b < banks; b++)); do echo "  B$b: start = \$C000, size = $bank_size, file = %O, fill = yes;"; done
  echo '}'
  echo 'SEGMENTS {'
  echo '  ZEROPAGE: load = ZP, type = zp;'
  echo '  HEADER: load = HEADER, type = ro;'
  echo '  CODE: load = CODE, type = ro;'
  for ((b = 0; b < banks; b++)); do echo "  DPCM$b: load = B$b, type = ro, align = 64;"; done
  echo '}'
} >"$work/nsf.cfg"
(cd "$work" && ca65 -o player.o bank_player.s && ld65 -C nsf.cfg -o player.nsf player.o)
cp "$work/player.nsf" "$out"
