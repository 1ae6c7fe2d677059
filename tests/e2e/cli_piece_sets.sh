#!/usr/bin/env bash
# kiv-convert --split on real files when the world does not wait: two writers of one
# set at once, polite signals and SIGKILL at random moments of a commit, and the
# journal repair by a later run or --info; single-file conversions ended by a signal.
# Native and, under Wine, the Windows build. $1 = the Windows build directory, $2 =
# the native one. KIV_PIECE_ROUNDS scales the repetitions (default 1).
set -uo pipefail
# shellcheck source=tests/e2e/cli/lib.sh
source "$(cd "$(dirname "$0")" && pwd)/cli/lib.sh"
cli_start cli_piece_sets "$1" "$2"
rounds=${KIV_PIECE_ROUNDS:-1}
export ASAN_OPTIONS=detect_leaks=0

# Two sets of different lengths: three pieces and five.
sox -n -r 44100 -c 1 -b 16 a.wav synth 2.5 sine 300-2400 2>/dev/null || { echo "sox cannot make the input"; exit 1; }
sox -n -r 44100 -c 1 -b 16 b.wav synth 4.5 sine 200-900 2>/dev/null
mkdir ref_a ref_b
"$convert" -q --split a.wav ref_a/s.dmc
"$convert" -q --split b.wav ref_b/s.dmc
check "the reference sets: three pieces and five" test "$(ls ref_a | wc -l) $(ls ref_b | wc -l)" = "3 5"

# Which whole set the directory holds: "a", "b", or "mixed" (a piece of neither set,
# a piece missing or one too many).
set_in() { # dir [reference prefix, "ref_" by default: ref_a and ref_b]
  local dir=$1 prefix=${2:-ref_} ref
  for ref in a b; do
    local same=1 f
    [ "$(cd "$dir" && ls s.[0-9][0-9][0-9].dmc 2>/dev/null | wc -l)" -eq "$(ls "$prefix$ref" | wc -l)" ] || same=0
    for f in "$prefix$ref"/*; do cmp -s "$f" "$dir/$(basename "$f")" || same=0; done
    [ "$same" -eq 1 ] && { echo "$ref"; return; }
  done
  echo mixed
}
# Nothing of the commit's machinery left: temporary files, backups, journals, the lock.
clean_in() { # dir
  ! compgen -G "$1/KIV*" >/dev/null && ! compgen -G "$1/KIB*" >/dev/null && ! compgen -G "$1/s.dmc.kiv*" >/dev/null
}
random_pause() { sleep "$(printf '0.%03d' $((RANDOM % $1)))"; }
# Kills pid with signal once the set's journal exists (or pid has ended).
kill_at_journal() { # pid signal
  local tries=0
  while [ ! -e d/s.dmc.kivjournal ] && kill -0 "$1" 2>/dev/null && [ $tries -lt 2000000 ]; do tries=$((tries + 1)); done
  kill "-$2" "$1" 2>/dev/null
}

# Concurrent writers: the set is one writer's whole set, both succeed, nothing stays.
concurrent() { # label rounds prefix command...: the inputs are PREFIXa.wav and PREFIXb.wav
  local label=$1 n=$2 prefix=$3 bad=0 failed_runs=0 i
  shift 3
  for i in $(seq "$n"); do
    rm -rf d && mkdir d
    [ $((i % 2)) -eq 0 ] && cp "${prefix}ref_b"/* d/  # half the rounds start from an old set
    "$@" -q --split "${prefix}a.wav" d/s.dmc 2>err_a.txt &
    local pa=$!
    "$@" -q --split "${prefix}b.wav" d/s.dmc 2>err_b.txt &
    local pb=$!
    wait "$pa" || failed_runs=$((failed_runs + 1))
    wait "$pb" || failed_runs=$((failed_runs + 1))
    local got
    got=$(set_in d "${prefix}ref_")
    if [ "$got" = mixed ] || ! clean_in d; then
      bad=$((bad + 1))
      ls d
    fi
  done
  echo "$label: $n rounds, $bad mixed or unclean sets, $failed_runs failed runs"
  check "$label: every set whole and clean" test "$bad" -eq 0
  check "$label: every writer succeeded" test "$failed_runs" -eq 0
}
concurrent "native concurrent writers" $((100 * rounds)) "" "$convert"

# Polite signals at random moments of a split over an old set: exit 128 + the
# signal with the old set whole, or 0 with the new one; nothing stays. A signal
# after the job has ended has its usual effect: 128 + n with the new set.
signals_bad=0
signals_cancelled=0
signals_late=0
for i in $(seq $((60 * rounds))); do
  signal=$(((i % 3 == 0) ? 15 : (i % 3 == 1) ? 1 : 2))
  rm -rf d && mkdir d && cp ref_b/* d/
  "$convert" -q --split a.wav d/s.dmc 2>err.txt &
  pid=$!
  if [ $((i % 2)) -eq 0 ]; then kill_at_journal "$pid" "$signal"; else random_pause 40; kill "-$signal" "$pid" 2>/dev/null; fi
  wait "$pid" 2>/dev/null
  rc=$?
  got=$(set_in d)
  if [ "$rc" -eq $((128 + signal)) ] && [ "$got" = b ]; then
    signals_cancelled=$((signals_cancelled + 1))
  elif [ "$rc" -eq $((128 + signal)) ] && [ "$got" = a ]; then
    signals_late=$((signals_late + 1))
  elif ! [ "$rc" -eq 0 ] || ! [ "$got" = a ]; then
    signals_bad=$((signals_bad + 1))
    echo "signal $signal: exit $rc, set $got"
  fi
  clean_in d || { signals_bad=$((signals_bad + 1)); ls d; }
done
echo "signals during a split: $((60 * rounds)) runs, $signals_cancelled cancelled, $signals_late after the job"
check "signals during a split: the old set and 128 + n, or the new set; nothing left" test "$signals_bad" -eq 0
check "signals during a split: some cancelled" test "$signals_cancelled" -gt 0

# SIGKILL at random moments: what a kill leaves is repaired to one whole set by the
# next look, and a journal found is said so.
kill_round() { # expected repair command...: 1 when the repair left no whole set, or not the expected one
  rm -rf d && mkdir d && cp ref_b/* d/
  "$convert" -q --split a.wav d/s.dmc 2>/dev/null &
  local pid=$!
  if [ $((RANDOM % 2)) -eq 0 ]; then kill_at_journal "$pid" KILL; else random_pause 40; kill -KILL "$pid" 2>/dev/null; fi
  wait "$pid" 2>/dev/null
  local journal=0
  if [ -e d/s.dmc.kivjournal ] || [ -e d/s.dmc.kivcommitted ]; then journal=1; fi
  [ "$(set_in d)" = mixed ] && mixed_left=$((mixed_left + 1))
  [ "$journal" -eq 1 ] && journals=$((journals + 1))
  local expected=$1
  shift
  "$@" 2>err.txt >/dev/null
  local got
  got=$(set_in d)
  [ "$journal" -eq 0 ] || grep -qF "d/s.dmc: its pieces were left half replaced by an interrupted conversion" err.txt ||
    return 1
  # Temporary files a kill leaves before the journal names them go too: the split
  # lists each as it makes it, and the next look removes what a killed writer listed.
  [ "$got" != mixed ] && [[ "$got" =~ ^[$expected]$ ]] && clean_in d
}
for repair in info split; do
  kills_bad=0 journals=0 mixed_left=0
  for i in $(seq $((60 * rounds))); do
    if [ "$repair" = info ]; then
      kill_round ab "$convert" --info d/s.dmc || { kills_bad=$((kills_bad + 1)); echo "after --info: $(set_in d)"; ls d; cat err.txt; }
    else
      kill_round b "$convert" -q --split b.wav d/s.dmc || kills_bad=$((kills_bad + 1))
    fi
  done
  echo "SIGKILL, repaired by $repair: $((60 * rounds)) kills, $journals left a journal, $mixed_left left a mixed set"
  check "SIGKILL, repaired by $repair: one whole set every time" test "$kills_bad" -eq 0
  check "SIGKILL, repaired by $repair: kills fell into commits" test "$journals" -gt 0
done

# A single file ended by a polite signal: the old file kept, no temporary file.
sox -n -r 8000 -c 1 -b 16 slow.wav synth 30 sine 200 2>/dev/null
for signal in TERM HUP INT; do
  rm -rf d && mkdir d && printf 'keep' >d/out.wav
  "$convert" --pitch=-240 --decode=0 slow.wav d/out.wav 2>err.txt &
  pid=$!
  for _ in $(seq 2000); do compgen -G "d/KIV*" >/dev/null && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.005; done
  kill "-$signal" "$pid"
  wait "$pid"
  rc=$?
  check "single file, SIG$signal: exit 128 + n" test "$rc" -eq $((128 + $(kill -l "$signal")))
  check "single file, SIG$signal: the old file kept" test "$(cat d/out.wav)" = keep
  check "single file, SIG$signal: no temporary file" test "$(ls d)" = out.wav
done

# The Windows build: its lock is a file no one else may open, deleted when its holder ends.
if [ -f "$convert_exe" ] && command -v wine >/dev/null; then
  # Wine's start-up spreads the two writers' times: sets of twenty and thirty
  # pieces keep their commits long enough to meet (without the lock 8 of 20 sets
  # came out mixed).
  sox -n -r 44100 -c 1 -b 16 long_a.wav synth 20 sine 300-2400 2>/dev/null
  sox -n -r 44100 -c 1 -b 16 long_b.wav synth 30 sine 200-900 2>/dev/null
  mkdir long_ref_a long_ref_b
  "$convert" -q --split long_a.wav long_ref_a/s.dmc
  "$convert" -q --split long_b.wav long_ref_b/s.dmc
  concurrent "windows concurrent writers" $((20 * rounds)) long_ wine "$convert_exe"
  # Killed in its commit: the system closes the lock file, which goes; --info repairs.
  win_bad=0 win_journals=0
  for i in $(seq $((10 * rounds))); do
    rm -rf d && mkdir d && cp long_ref_b/* d/
    wine "$convert_exe" -q --split long_a.wav d/s.dmc 2>/dev/null &
    pid=$!
    kill_at_journal "$pid" KILL
    wait "$pid" 2>/dev/null
    if [ -e d/s.dmc.kivjournal ] || [ -e d/s.dmc.kivcommitted ]; then win_journals=$((win_journals + 1)); fi
    # wineserver closes a killed process's handles on its own time, and the lock goes then.
    for _ in $(seq 500); do [ -e d/s.dmc.kivlock ] || break; sleep 0.01; done
    check "windows SIGKILL: no lock file stays" test ! -e d/s.dmc.kivlock
    wine "$convert_exe" --info d/s.dmc >/dev/null 2>err.txt
    got=$(set_in d long_ref_)
    if [ "$got" = mixed ] || compgen -G "d/s.dmc.kiv*" >/dev/null; then
      win_bad=$((win_bad + 1))
      ls d
    fi
  done
  echo "windows SIGKILL, repaired by --info: $((10 * rounds)) kills, $win_journals left a journal"
  check "windows SIGKILL, repaired by --info: one whole set every time" test "$win_bad" -eq 0
  check "windows SIGKILL: kills fell into commits" test "$win_journals" -gt 0
else
  check "no kiv-convert.exe or no wine" false
fi

finish cli_piece_sets
