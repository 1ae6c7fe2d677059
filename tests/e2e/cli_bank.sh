#!/usr/bin/env bash
# kiv-convert --bank end to end: a kit from a manifest with per-sample options,
# assembled and linked by ca65/ld65 at $C000 (a memory area a bank), each table
# row pointing at that sample's own padded .dmc; the C include compiled by the
# host compiler and by cc65; equal samples stored once; the layout as JSON
# writing nothing; the errors, each leaving nothing written; Ctrl+C at each
# moment of a write, leaving the old set whole; kiv-convert.exe
# under Wine writing the same set. $1 = the Windows build directory, $2 = the
# native one.
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_bank "$1" "$2" ca65 ld65 cc65 cc python3 strace
slice() { tail -c +$(($2 + 1)) "$1" | head -c "$3"; }
# json FILE EXPRESSION: a value of the JSON object in FILE (d is the object).
json() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }
no_output() { ! compgen -G "kit*" >/dev/null; }

sox -n -r 44100 -c 1 -b 16 kick.wav synth 0.12 sine 150-40 gain -3 2>/dev/null ||
  { echo "sox cannot make the input"; exit 1; }
sox -R -n -r 22050 -c 1 -b 16 snare.wav synth 0.2 pinknoise sine mix 180 fade 0 0.2 0.15 gain -n -3 2>/dev/null
sox -n -r 32000 -c 1 -b 16 "long tone.wav" synth 1.5 sine 300-900 gain -3 2>/dev/null
sox -n -r 44100 -c 1 -b 16 loop.wav synth 0.05 sine 220 gain -6 2>/dev/null
sox -n -r 44100 -c 2 -b 16 sweep.wav synth 0.4 sine 100-3000 gain -6 2>/dev/null
sox -R -n -r 44100 -c 1 -b 16 hat.wav synth 0.08 whitenoise highpass 6000 fade 0 0.08 0.07 gain -n -3 2>/dev/null
cp kick.wav kick_copy.wav
mkdir lists

# One sample a line; the line's options over the command line's (--amp=90).
cat >lists/list.txt <<'LIST'
# the kit, in table order
../kick.wav
../snare.wav --encode=12 --start-level=32   # a comment after the options
"../long tone.wav" --fit --max-bytes=3000

../loop.wav --loop --encode=14
../sweep.wav --amp=150 --pitch=-20
../hat.wav --encoder=trellis --start-level=0
../kick_copy.wav
LIST
common=(--amp=90)
line_options() { # the manifest's options of sample N (0-based)
  local lines=("" "--encode=12 --start-level=32" "--fit --max-bytes=3000" "--loop --encode=14"
    "--amp=150 --pitch=-20" "--encoder=trellis --start-level=0" "")
  echo "${lines[$1]}"
}
inputs=(kick.wav snare.wav "long tone.wav" loop.wav sweep.wav hat.wav kick_copy.wav)
for i in "${!inputs[@]}"; do
  # shellcheck disable=SC2046
  "$convert" -q "${common[@]}" $(line_options "$i") --pad "${inputs[$i]}" "alone$i.dmc"
done

"$convert" "${common[@]}" --info --json --bank-size=4096 @lists/list.txt --bank=kit.s >layout.json
check "--info --json: exit 0" test $? -eq 0
check "--info --json: one line" test "$(wc -l <layout.json)" -eq 1
check "--info --json: writes nothing" no_output
banks=$(json layout.json 'd["bank_count"]')
check "--info --json: 7 samples in the layout" test "$(json layout.json 'len(d["samples"])')" -eq 7
check "--info --json: the fewest banks" test "$(json layout.json 'd["fewest"]')" = True
# The lower bound: the distinct samples' bytes over the bank size, rounded up.
bound=$(json layout.json '-(-sum(s["bytes"] for s in d["samples"] if s["same_as"] is None) // 4096)')
check "--info --json: $banks banks, at least the bound $bound" test "$banks" -ge "$bound"
check "--info --json: more than one bank of 4096" test "$banks" -ge 2

"$convert" "${common[@]}" --bank-size=4096 @lists/list.txt --bank=kit.s 2>summary.txt
check "--bank: exit 0" test $? -eq 0
check "--bank: the summary names the banks" grep -q "kit.s: 7 samples in $banks banks" summary.txt
check "--bank: no temporary files left" no_leftovers
for ((b = 0; b < banks; b++)); do
  check "bank $b: an image of 4096 bytes" test "$(size kit.bank$b.bin)" -eq 4096
done
check "no image past the last bank" test ! -e "kit.bank$banks.bin"

# ca65: the include in a program whose table segment goes to a file of its own,
# each bank's segment in a memory area of its own at $C000.
{
  printf 'MEMORY {\n  FACTS: start = %s, size = %s, file = "facts.bin";\n' "\$0000" "\$1000"
  for ((b = 0; b < banks; b++)); do echo "  B$b: start = \$C000, size = \$1000, file = \"bank$b.out\", fill = yes;"; done
  echo '}'
  echo 'SEGMENTS {'
  echo '  FACTS: load = FACTS, type = ro;'
  for ((b = 0; b < banks; b++)); do echo "  DPCM$b: load = B$b, type = ro, align = 64;"; done
  echo '}'
} >nes.cfg
printf '.segment "FACTS"\n.include "kit.s"\n.byte kit_samples, kit_banks\n.word kit_bank_size\n' >main.s
check "ca65 assembles the bank include" ca65 main.s -o main.o
check "ld65 links it, a bank a memory area" ld65 -C nes.cfg main.o -o /dev/null
for ((b = 0; b < banks; b++)); do
  check "bank $b: what ld65 linked is kit.bank$b.bin" cmp -s "bank$b.out" "kit.bank$b.bin"
done
fact() { od -An -tu1 -j "$1" -N1 facts.bin | tr -d ' '; }
check "the table's count constant" test "$(fact 35)" -eq 7
check "the table's bank count" test "$(fact 36)" -eq "$banks"
for i in "${!inputs[@]}"; do
  bank=$(fact $((5 * i))) address=$(fact $((5 * i + 1))) length=$(fact $((5 * i + 2)))
  rate=$(fact $((5 * i + 3))) level=$(fact $((5 * i + 4)))
  name=${inputs[$i]}
  check "$name: \$4013 says the .dmc's length" test $((16 * length + 1)) -eq "$(size "alone$i.dmc")"
  check "$name: the bytes at bank $bank, \$4012 = $address are its own .dmc" \
    cmp -s <(slice "bank$bank.out" $((64 * address)) $((16 * length + 1))) "alone$i.dmc"
  check "$name: the table row is the JSON's" test \
    "$bank $address $length $rate $level" = "$(json layout.json "' '.join(str(d['samples'][$i][k]) for k in
      ('bank', 'reg_4012', 'reg_4013', 'reg_4010', 'reg_4011'))")"
  # shellcheck disable=SC2046
  want_level=$("$convert" --info "${common[@]}" $(line_options "$i") "${inputs[$i]}" | sed -n "s/^\\\$4011 value: \([0-9]*\).*/\1/p")
  check "$name: \$4011 is the level the sample starts from ($level)" test "$level" -eq "$want_level"
done
# The manifest's options, each for its sample only.
check "snare: --encode=12 in \$4010" test "$(fact 8)" -eq 12
check "snare: --start-level=32 in \$4011" test "$(fact 9)" -eq 32
check "loop: \$4010 is rate 14 with the loop flag" test "$(fact 18)" -eq $((0x40 | 14))
check "sweep: the command line's rate" test "$(fact 23)" -eq 15
check "long tone: --fit chose a rate under 15" test "$(fact 13)" -lt 15
check "long tone: --max-bytes=3000 held" test "$(size alone2.dmc)" -le 3000
check "--amp=150 overrode --amp=90 for the sweep only" cmp -s alone4.dmc \
  <("$convert" -q --amp=150 --pitch=-20 --pad sweep.wav - 2>/dev/null)
# Equal samples once: the copy's row is the kick's, and the kick's bytes are
# in the banks once.
check "kick_copy: the kick's bank and \$4012" test "$(fact 30) $(fact 31)" = "$(fact 0) $(fact 1)"
check "kick_copy: the JSON says whose bytes" test "$(json layout.json 'd["samples"][6]["same_as"]')" = kick
stored=$(json layout.json 'sum(s["bytes"] for s in d["samples"] if s["same_as"] is None)')
check "the banks hold each distinct sample once" test "$stored" -eq \
  $(($(json layout.json 'sum(s["bytes"] for s in d["samples"])') - $(size alone0.dmc)))
kick_at=$(python3 -c 'import sys; data = b"".join(open(f"kit.bank{b}.bin", "rb").read() for b in range(int(sys.argv[2])))
print(data.count(open(sys.argv[1], "rb").read()))' alone0.dmc "$banks")
check "the kick's bytes appear once in the images ($kick_at)" test "$kick_at" -eq 1

# C: the same table and bytes through the host compiler.
"$convert" "${common[@]}" --bank-size=4096 @lists/list.txt --bank=kit.h 2>/dev/null
cat >dump.c <<'C'
#include <stdio.h>
#include "kit.h"
int main(void) {
  const unsigned char* banks[] = {kit_bank0, kit_bank1, kit_bank2, kit_bank3, kit_bank4, kit_bank5};
  const unsigned sizes[] = {sizeof kit_bank0, sizeof kit_bank1, sizeof kit_bank2, sizeof kit_bank3, sizeof kit_bank4, sizeof kit_bank5};
  for (int b = 0; b < KIT_BANKS; ++b) {
    char name[32];
    snprintf(name, sizeof name, "c_bank%d.bin", b);
    FILE* f = fopen(name, "wb");
    fwrite(banks[b], 1, sizes[b], f);
    fclose(f);
  }
  for (int i = 0; i < KIT_SAMPLES; ++i)
    printf("%d %d %d %d %d\n", kit_table[i][0], kit_table[i][1], kit_table[i][2], kit_table[i][3], kit_table[i][4]);
  return 0;
}
C
# Banks the kit does not have are left out of the program.
for ((b = banks; b < 6; b++)); do sed -i "s/, kit_bank$b//; s/, sizeof kit_bank$b//" dump.c; done
check "C: the include compiles" cc -std=c99 -Wall -Werror -o dump dump.c
./dump >c_table.txt
check "C: the table is the ca65 one" test "$(cat c_table.txt)" = "$(for i in "${!inputs[@]}"; do
  echo "$(fact $((5 * i))) $(fact $((5 * i + 1))) $(fact $((5 * i + 2))) $(fact $((5 * i + 3))) $(fact $((5 * i + 4)))"; done)"
for ((b = 0; b < banks; b++)); do
  check "C: bank $b's bytes begin its image" cmp -s "c_bank$b.bin" <(head -c "$(size "c_bank$b.bin")" "kit.bank$b.bin")
done
# C with cc65: each bank's array lands in its segment at $C000, the table in RODATA.
printf '#include "kit.h"\n' >cc.c
{
  printf 'MEMORY {\n  FACTS: start = %s, size = %s, file = "cc_facts.bin";\n' "\$0000" "\$1000"
  for ((b = 0; b < banks; b++)); do echo "  B$b: start = \$C000, size = \$1000, file = \"cc_bank$b.bin\";"; done
  echo '}'
  echo 'SEGMENTS {'
  echo '  CODE: load = FACTS, type = ro, optional = yes;'
  echo '  RODATA: load = FACTS, type = ro;'
  echo '  DATA: load = FACTS, type = rw, optional = yes;'
  echo '  BSS: load = FACTS, type = bss, optional = yes;'
  for ((b = 0; b < banks; b++)); do echo "  DPCM$b: load = B$b, type = ro, align = 64;"; done
  echo '}'
} >cc.cfg
check "cc65 compiles the bank header" cc65 -O cc.c -o cc_out.s
check "ca65 assembles cc65's output" ca65 cc_out.s -o cc.o
check "ld65 links it, a bank a memory area" ld65 -C cc.cfg cc.o -o /dev/null
for ((b = 0; b < banks; b++)); do
  check "cc65: bank $b's array begins its image" cmp -s "cc_bank$b.bin" <(head -c "$(size "cc_bank$b.bin")" "kit.bank$b.bin")
done
check "cc65: the table is the ca65 one" cmp -s <(od -An -tu1 -N35 cc_facts.bin | tr -s ' \n' ' ') \
  <(od -An -tu1 -N35 facts.bin | tr -s ' \n' ' ')
rm -f kit.h

# Errors: each names what is wrong and writes nothing, leaving an earlier set as it was.
mkdir -p one two
cp kick.wav one/kick.wav
cp snare.wav two/kick.wav
cp kit.s kit.s.before
cp kit.bank0.bin kit.bank0.bin.before
printf 'not a wave file' >broken.wav
cat >bad_line.txt <<'LIST'
kick.wav
# a comment
snare.wav --amp=150 --bogus
LIST
cat >run_option.txt <<'LIST'
kick.wav --bank-size=8192
LIST
cat >comments_only.txt <<'LIST'
# nothing here
LIST
# name | expected status | text in the message | arguments
errors=(
  "a sample longer than 4081 bytes|1|--fit|--bank=kit.s kick.wav long\\ tone.wav"
  "a broken input fails the bank|1|broken.wav|--bank=kit.s kick.wav broken.wav snare.wav"
  "a missing input fails the bank|1|gone.wav|--bank=kit.s kick.wav gone.wav"
  "two labels collide|2|both define 'kick'|--bank=kit.s one/kick.wav two/kick.wav"
  "a label collides with the set's names|2|kit_table|--bank=kit.s kick.wav kit_table.wav"
  "a bank size outside the three|2|--bank-size must be 4096, 8192 or 16384, not '5000'|--bank-size=5000 --bank=kit.s kick.wav"
  "no input|2|missing INPUT|--bank=kit.s"
  "a list with no sample|2|no sample|--bank=kit.s @comments_only.txt"
  "a bad line is named with its number|2|bad_line.txt:3: unknown option '--bogus'|--bank=kit.s @bad_line.txt"
  "an option of the whole run in a line|2|run_option.txt:1: --bank-size is for the whole run|--bank=kit.s @run_option.txt"
  "a list that is not there|2|gone.txt|--bank=kit.s @gone.txt"
  "not an include|2|an include file|--bank=kit.dmc kick.wav"
  "--split in a bank|2|cannot be --split|--split --bank=kit.s kick.wav"
  "--bank-size alone|2|go with --bank|--bank-size=4096 kick.wav kick.dmc"
)
cp kick.wav kit_table.wav
for entry in "${errors[@]}"; do
  IFS='|' read -r name want text args <<<"$entry"
  eval "set -- $args"
  "$convert" "$@" >out.txt 2>err.txt
  status=$?
  check "$name: exit $want ($status)" test "$status" -eq "$want"
  check "$name: the message says '$text'" grep -qF -- "$text" err.txt
  check "$name: the set as it was" cmp -s kit.s kit.s.before
  check "$name: its images as they were" cmp -s kit.bank0.bin kit.bank0.bin.before
  check "$name: no temporary files" no_leftovers
done
check "the broken input's text is given" grep -q "broken.wav" <("$convert" --bank=kit.s broken.wav 2>&1)

# A set with fewer banks replaces one with more whole: the old last images go.
"$convert" -q kick.wav --bank=kit.s
check "one bank now: kit.bank0.bin" test -s kit.bank0.bin
check "the images of the larger set are gone" test ! -e kit.bank1.bin
check "one bank now: the include says 1" grep -q "kit_banks = 1" kit.s
check "no temporary files after the smaller set" no_leftovers
# 16 KiB banks by default; --reserve-vectors keeps the last six bytes free.
"$convert" -q --reserve-vectors --info --json @lists/list.txt --bank=kit.s >vectors.json
check "--reserve-vectors: the last bank's free bytes leave the vectors out" test \
  "$(json vectors.json 'd["banks"][-1]["used"] + d["banks"][-1]["free"]')" -eq $((16384 - 6))
check "the default bank size is 16384" test "$(json vectors.json 'd["bank_size"]')" -eq 16384

# Ctrl+C (SIGINT, which strace sends as the write enters its k-th write, linkat or
# rename: each temporary being filled, each file named, the journal, the moves): exit 130
# with the old set whole and nothing else there, or, past the commit point, exit 0
# with the new set whole.
mkdir int_old int_new
"$convert" -q "${common[@]}" --bank-size=4096 @lists/list.txt --bank=int_old/kit.s
"$convert" -q kick.wav snare.wav --bank=int_new/kit.s
export ASAN_OPTIONS=detect_leaks=0  # LeakSanitizer does not run under ptrace
for syscall in write linkat rename; do
  rm -rf int && mkdir int && cp int_old/* int/
  strace -f -qq -o calls.txt -e trace="$syscall" "$convert" -q kick.wav snare.wav --bank=int/kit.s
  calls=$(grep -c "$syscall(" calls.txt)
  interrupted=0 bad=0
  for k in $(seq "$calls"); do
    rm -rf int && mkdir int && cp int_old/* int/
    status=$( (strace -f -qq -o /dev/null -e trace="$syscall" -e "inject=$syscall:signal=INT:when=$k" \
      "$convert" -q kick.wav snare.wav --bank=int/kit.s 2>/dev/null; echo $?) 2>/dev/null)
    if [ "$status" -eq 130 ]; then
      interrupted=$((interrupted + 1))
      diff -r int_old int >/dev/null || { bad=$((bad + 1)); echo "Ctrl+C at $syscall $k: not the old set alone"; ls int; }
    elif [ "$status" -ne 0 ] || ! diff -r int_new int >/dev/null; then
      bad=$((bad + 1))
      echo "Ctrl+C at $syscall $k: exit $status, not the new set alone"
    fi
  done
  echo "Ctrl+C at each of $calls ${syscall}s: $interrupted exit 130"
  check "Ctrl+C at each $syscall: the old set whole and alone at 130, the new one at 0" test "$bad" -eq 0
  check "Ctrl+C at each $syscall: some cancel the write" test "$interrupted" -gt 0
done
unset ASAN_OPTIONS

# kiv-convert.exe under Wine: the same set from the 32-bit build on another system.
if [ -f "$convert_exe" ] && command -v wine >/dev/null; then
  mkdir native windows
  "$convert" -q "${common[@]}" --bank-size=4096 @lists/list.txt --bank=native/kit.s
  wine "$convert_exe" -q "${common[@]}" --bank-size=4096 @lists/list.txt --bank=windows/kit.s >/dev/null 2>&1
  check "kiv-convert.exe: the include and the images of the native build" diff -r native windows
  check "kiv-convert.exe leaves no temporary or backup file" test -z "$(find windows -name 'KI[VB]*')"
else
  echo "FAIL: no kiv-convert.exe or no wine"
  failed=$((failed + 1))
fi

finish cli_bank
