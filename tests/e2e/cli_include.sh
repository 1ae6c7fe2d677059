#!/usr/bin/env bash
# kiv-convert's include files through the real tools: ca65 output assembled and
# linked by ld65, C output compiled by the host compiler and by cc65, each giving
# back exactly the .dmc bytes and the register values a player writes.
# $1 = the Windows build directory (unused), $2 = the native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_include "$1" "$2" ca65 ld65 cc65 cc
# slice FILE OFFSET COUNT: COUNT bytes of FILE from OFFSET.
slice() { tail -c +$(($2 + 1)) "$1" | head -c "$3"; }

sox -n -r 44100 -c 1 -b 16 "808 kick.wav" synth 0.25 sine 150-40 gain -3 2>/dev/null ||
  { echo "sox cannot make the input"; exit 1; }
sox -R -n -r 22050 -c 2 -b 16 and.wav synth 0.4 pinknoise lowpass 4000 gain -n -6 2>/dev/null
sox -n -r 32000 -c 1 -b 16 tone.wav synth 1.5 sine 300-2400 gain -3 2>/dev/null

# name | kiv-convert options | label | rate
samples=(
  "808 kick||sample_808_kick|15"
  "and|--pad --encode=12 --start-level=21|and_sample|12"
  "tone|--split --pad --encode=14|tone|14"
)
for entry in "${samples[@]}"; do
  IFS='|' read -r name options _ _ <<<"$entry"
  # shellcheck disable=SC2086
  "$convert" $options "$name.wav" "$name.dmc"
  # shellcheck disable=SC2086
  for ext in s h; do "$convert" $options "$name.wav" "$name.$ext"; done
done
"$convert" --segment=SAMPLES "808 kick.wav" seg.s
check "the piece files exist" test -s tone.000.dmc -a -s tone.001.dmc

# ca65: every include in one program; its constants go to a file of their own.
cat >main.s <<'ASM'
.segment "FACTS"
.byte sample_808_kick_rate, sample_808_kick_length, sample_808_kick_level, sample_808_kick_address
.byte and_sample_rate, and_sample_length, and_sample_level, and_sample_address
.byte tone_rate, tone_level, tone_pieces
.word sample_808_kick_size, and_sample_size
.include "808 kick.s"
.include "and.s"
.include "tone.s"
ASM
cat >nes.cfg <<'CFG'
MEMORY {
  FACTS: start = $0000, size = $1000, file = "facts.bin";
  ROM: start = $C000, size = $4000, file = %O;
}
SEGMENTS {
  FACTS: load = FACTS, type = ro;
  DPCM: load = ROM, type = ro, align = 64;
}
CFG
check "ca65 assembles the includes" ca65 -g main.s -o main.o
check "ld65 links them" ld65 -C nes.cfg -Ln labels.txt main.o -o rom.bin
# label NAME: its address from the linker's label file.
label() { printf '%d' "0x$(sed -n "s/^al 00\\([0-9A-F]*\\) \\.$1\$/\\1/p" labels.txt)"; }
fact() { od -An -tu1 -j "$1" -N1 facts.bin | tr -d ' '; }
fact_word() { od -An -tu2 -j "$1" -N2 facts.bin | tr -d ' '; }
placed() { # label file: the linked bytes at label equal the file, on a 64-byte boundary
  local at
  at=$(label "$1")
  [ $((at % 64)) -eq 0 ] && cmp -s <(slice rom.bin $((at - 0xC000)) "$(size "$2")") "$2"
}
check "ca65: the kick at its label is the .dmc" placed sample_808_kick "808 kick.dmc"
check "ca65: the padded sample at its label is the .dmc" placed and_sample and.dmc
for piece in tone.0*.dmc; do
  n=${piece#tone.}
  n=${n%.dmc}
  check "ca65: piece $n at its label is $piece" placed "tone_$n" "$piece"
done
kick_size=$(size "808 kick.dmc")
and_size=$(size and.dmc)
pieces=$(find . -name 'tone.0*.dmc' | wc -l)
check "ca65: kick rate" test "$(fact 0)" -eq 15
check "ca65: kick length" test "$(fact 1)" -eq $(((kick_size - 1) / 16))
check "ca65: kick level" test "$(fact 2)" -eq 64
check "ca65: kick address" test "$(fact 3)" -eq $((($(label sample_808_kick) - 0xC000) / 64))
check "ca65: padded rate" test "$(fact 4)" -eq 12
check "ca65: padded length plays every byte" test $(($(fact 5) * 16 + 1)) -eq "$and_size"
check "ca65: the start level given" test "$(fact 6)" -eq 21
check "ca65: padded address" test "$(fact 7)" -eq $((($(label and_sample) - 0xC000) / 64))
check "ca65: tone rate, level and pieces" test "$(fact 8) $(fact 9) $(fact 10)" = "14 64 $pieces"
check "ca65: sizes" test "$(fact_word 11) $(fact_word 13)" = "$kick_size $and_size"
# The tables follow the includer's segment (FACTS, at $0000), not the samples'.
tables_ok() {
  local i at
  for ((i = 0; i < pieces; i++)); do
    at=$(label "$(printf 'tone_%03d' "$i")")
    [ "$(fact $(($(label tone_addresses) + i)))" -eq $(((at - 0xC000) / 64)) ] || return 1
    [ "$(fact_word $(($(label tone_starts) + 2 * i)))" -eq "$at" ] || return 1
    [ "$(fact $(($(label tone_lengths) + i)))" -eq $((($(size "$(printf 'tone.%03d.dmc' "$i")") - 1) / 16)) ] || return 1
  done
}
check "ca65: the piece tables in the includer's segment hold each piece's address, start and length" tables_ok

# --segment names the segment; a configuration without it makes ld65 refuse.
printf '.include "seg.s"\n' >seg_main.s
sed 's/DPCM:/SAMPLES:/' nes.cfg | sed '/FACTS: load/d' >seg.cfg
check "ca65: --segment assembles" ca65 seg_main.s -o seg.o
check "ld65: --segment links into its segment" ld65 -C seg.cfg seg.o -o seg.bin
check "ld65: --segment bytes" cmp -s seg.bin "808 kick.dmc"
sed '/FACTS: load/d' nes.cfg >dpcm_only.cfg
check "ld65: a missing segment is refused" bash -c '! ld65 -C dpcm_only.cfg seg.o -o none.bin 2>/dev/null'

# C with the host compiler: the arrays written out are the .dmc files.
cat >dump.c <<'C'
#include <stdio.h>
#include "808 kick.h"
#include "and.h"
#include "tone.h"
static int save(const char* name, const unsigned char* bytes, unsigned long count) {
  FILE* f = fopen(name, "wb");
  if (!f || fwrite(bytes, 1, count, f) != count) return 1;
  return fclose(f) != 0;
}
int main(void) {
  char name[32];
  int failed = save("c_kick.bin", sample_808_kick, sizeof sample_808_kick);
  int i;
  failed |= save("c_and.bin", and_sample, AND_SAMPLE_SIZE);
  for (i = 0; i < TONE_PIECES; i++) {
    sprintf(name, "c_tone.%03d.bin", i);
    failed |= save(name, tone_starts[i], tone_sizes[i]);
    if (tone_lengths[i] != (tone_sizes[i] - 1) / 16) failed = 1;
  }
  printf("%d %d %d %d %d %d %d\n", SAMPLE_808_KICK_RATE, SAMPLE_808_KICK_LENGTH, SAMPLE_808_KICK_LEVEL,
         (int)sizeof sample_808_kick, AND_SAMPLE_RATE, AND_SAMPLE_LENGTH, TONE_RATE);
  return failed;
}
C
check "the host compiler takes the headers without a warning" \
  cc -std=c99 -Wall -Wextra -pedantic -Werror dump.c -o dump
check "the host program runs" bash -c './dump >facts.txt'
check "C: the kick array is the .dmc" cmp -s c_kick.bin "808 kick.dmc"
check "C: the padded array is the .dmc" cmp -s c_and.bin and.dmc
for piece in tone.0*.dmc; do
  check "C: $piece through the table" cmp -s "c_${piece%.dmc}.bin" "$piece"
done
check "C: the constants" test "$(cat facts.txt)" = \
  "15 $(((kick_size - 1) / 16)) 64 $kick_size 12 $(((and_size - 1) / 16)) 14"

# C with cc65: the array lands in the DPCM segment, byte for byte.
cat >cc.c <<'C'
#include "808 kick.h"
const unsigned char facts[4] = {SAMPLE_808_KICK_RATE, SAMPLE_808_KICK_LENGTH, SAMPLE_808_KICK_LEVEL,
                                (unsigned char)SAMPLE_808_KICK_SIZE};
C
cat >cc.cfg <<'CFG'
MEMORY {
  FACTS: start = $0000, size = $100, file = "cc_facts.bin";
  ROM: start = $C000, size = $4000, file = %O;
}
SEGMENTS {
  CODE: load = FACTS, type = ro, optional = yes;
  RODATA: load = FACTS, type = ro;
  DATA: load = FACTS, type = rw, optional = yes;
  BSS: load = FACTS, type = bss, optional = yes;
  DPCM: load = ROM, type = ro, align = 64;
}
CFG
check "cc65 compiles the header" cc65 -O cc.c -o cc_out.s
check "ca65 assembles cc65's output" ca65 cc_out.s -o cc.o
check "ld65 links it" ld65 -C cc.cfg cc.o -o cc_rom.bin
check "cc65: the array in DPCM is the .dmc" cmp -s cc_rom.bin "808 kick.dmc"
check "cc65: the constants" test "$(od -An -tu1 cc_facts.bin | tr -s ' ')" = \
  " 15 $(((kick_size - 1) / 16)) 64 $((kick_size % 256))"
cat >cc_split.c <<'C'
#include "tone.h"
C
check "cc65 compiles a split header with its tables" cc65 -O cc_split.c -o cc_split.s
check "ca65 assembles it" ca65 cc_split.s -o cc_split.o
check "ld65 links it" ld65 -C cc.cfg cc_split.o -o cc_split.bin
check "cc65: the pieces lie back to back" cmp -s cc_split.bin <(cat tone.0*.dmc)

# Names whose labels would clash in one program (mangled alike, cut alike, one a
# piece's name of another, a C library name): a batch gives each its own label,
# and ca65, the host compiler and cc65 take all of them together.
mkdir clash clash_out
n=0
for name in snare-a snare_a drum_kit_snare_01 drum_kit_snare_02 tone tone_000 main printf; do
  n=$((n + 1))
  sox -n -r 22050 -c 1 -b 16 "clash/$name.wav" synth $([ $name = tone ] && echo 1.5 || echo 0.1) \
    sine $((100 * n)) gain -3 2>/dev/null
done
# label FILE: the label an include names in its first line.
include_label() { sed -n 's/^\(; \|\/\* \)\([A-Za-z0-9_]*\): [0-9]* bytes of DMC sample.*/\2/p' "$1" | head -1; }
for ext in s h dmc; do
  "$convert" --split --format=$([ $ext = s ] && echo ca65 || ([ $ext = h ] && echo c || echo dmc)) \
    --output-dir=clash_out clash/*.wav 2>"clash_$ext.txt"
done
check "the batch notes each label it changed" test "$(grep -c 'takes the label' clash_s.txt)" -eq 2
labels=$(for f in clash_out/*.s; do include_label "$f"; done | sort)
check "every label differs, in any case" test "$(tr 'a-z' 'A-Z' <<<"$labels" | uniq -d)" = ""
check "the cut labels keep the long names apart" \
  test "$(include_label clash_out/drum_kit_snare_01.s)" != "$(include_label clash_out/drum_kit_snare_02.s)"
check "no label is main or printf" bash -c "! grep -qx -e main -e printf <<<'$labels'"
{
  echo '.segment "FACTS"'
  for f in clash_out/*.s; do echo ".include \"$f\""; done
} >clash.s
check "ca65 assembles every include in one program" ca65 -g clash.s -o clash.o
check "ld65 links them" ld65 -C nes.cfg -Ln clash_labels.txt clash.o -o clash.bin
placed_all() {
  local f l pieces dmc
  for f in clash_out/*.s; do
    l=$(include_label "$f")
    dmc=${f%.s}.dmc
    [ -e "$dmc" ] || dmc=${f%.s}.000.dmc
    at=$(printf '%d' "0x$(sed -n "s/^al 00\([0-9A-F]*\) \.$l\(_000\)*\$/\1/p" clash_labels.txt | head -1)")
    cmp -s <(slice clash.bin $((at - 0xC000)) "$(size "$dmc")") "$dmc" || { echo "not placed: $l"; return 1; }
  done
}
check "ca65: each label holds its own file's bytes" placed_all
{
  printf '#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <unistd.h>\n'
  for f in clash_out/*.h; do echo "#include \"$f\""; done
  echo 'int main(void) {'
  for f in clash_out/*.h; do
    l=$(include_label "$f")
    u=$(tr 'a-z' 'A-Z' <<<"$l")
    echo "  printf(\"%s %d\\n\", \"$l\", (int)$u""_RATE);"
  done
  echo '  return 0;'
  echo '}'
} >clash.c
check "the host compiler takes every header in one program with the C library" \
  cc -std=c99 -Wall -Wextra -pedantic -Werror clash.c -o clash_c
check "the program names every sample" test "$(./clash_c | wc -l)" -eq "$n"
grep -v unistd.h clash.c | sed 's/  printf.*//' >clash_cc65.c
check "cc65 compiles every header in one program" cc65 -O clash_cc65.c -o clash_cc65.s
check "ca65 assembles cc65's output" ca65 clash_cc65.s -o clash_cc65.o
# Converted one at a time, long names that differ past the cut still assemble together.
mkdir one
"$convert" clash/drum_kit_snare_01.wav one/drum_kit_snare_01.s
"$convert" clash/drum_kit_snare_02.wav one/drum_kit_snare_02.s
printf '.include "one/drum_kit_snare_01.s"\n.include "one/drum_kit_snare_02.s"\n' >one_long.s
check "long names converted one at a time: ca65 takes both" ca65 one_long.s -o one_long.o
# Converted one at a time, headers whose labels still clash are not skipped silently.
"$convert" --format=c clash/snare-a.wav one_snare-a.h
"$convert" --format=c clash/snare_a.wav one_snare_a.h
sed -i 's/one_snare/snare/' one_snare-a.h one_snare_a.h 2>/dev/null
printf '#include "one_snare-a.h"\n#include "one_snare_a.h"\nint main(void) { return 0; }\n' >twice.c
check "two headers with one label: the compiler says so" bash -c '! cc -c twice.c -o twice.o 2>/dev/null'
check "their guards differ" test "$(grep -h '^#ifndef' one_snare-a.h one_snare_a.h | sort -u | wc -l)" -eq 2

check "no temporary or backup file left" no_leftovers
finish cli_include
