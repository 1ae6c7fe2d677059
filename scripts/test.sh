#!/usr/bin/env bash
# Runs every test: the release build, the native build under AddressSanitizer and
# UBSan, the fuzz corpus (and a short fuzzing run when clang is present), and the
# Windows build under Wine on a private Xvfb display, including the end-to-end runs
# of kiv.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh

jobs=$(nproc)
gen=(-G Ninja)
failures=0
passes=0
run_step() { # name command...
  local name=$1; shift
  echo "== $name"
  if "$@"; then passes=$((passes + 1)); else echo "== $name FAILED"; failures=$((failures + 1)); fi
}

# The tree's one style (.clang-format); scripts/format.sh applies it.
run_step "format" bash scripts/format.sh --check

# kiv-convert's files include one another in one direction: the dispatcher over
# the modes over what they share.
run_step "cli includes" bash scripts/include_cycles.sh cli

# The release build: optimised, warnings as errors, as scripts/release.sh makes it.
run_step "release build" bash scripts/release.sh

# The browser page: its engine built with emscripten against the release kiv-convert.
run_step "web" bash tests/web/run.sh "$root/build/release-native/cli/kiv-convert"

# Native, sanitized.
cmake -S . -B build/native-asan "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_WERROR=ON -DKIV_TESTS=ON >/dev/null
cmake --build build/native-asan -j"$jobs"
run_step "native tests" ctest --test-dir build/native-asan --output-on-failure -j"$jobs"

# Fuzzing: a minute on each target, seeded with the corpus the replay tests use.
if command -v clang++ >/dev/null && [ "${KIV_FUZZ_SECONDS:-60}" != 0 ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIV_FUZZ=ON -DKIV_TESTS=OFF -DKIV_WERROR=ON >/dev/null
  cmake --build build/fuzz -j"$jobs"
  for target in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="$root/tests/fuzz/corpus/${name#fuzz_}"
    work=$(mktemp -d)
    run_step "$name" "$target" -max_total_time="${KIV_FUZZ_SECONDS:-60}" -max_len=65536 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$work" "$corpus"
    rm -rf "$work"
  done
fi

# Windows build under Wine.
cmake -S . -B build/win32 "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DKIV_WERROR=ON -DKIV_TESTS=ON >/dev/null
cmake --build build/win32 -j"$jobs"

# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start
# Tests labelled gui need the focus and the pointer to themselves: one at a time.
run_step "windows tests" ctest --test-dir build/win32 --output-on-failure -j"$jobs" -LE gui
run_step "windows gui tests" ctest --test-dir build/win32 --output-on-failure -j1 -L gui

# End-to-end runs of kiv.exe and kiv-convert.
for t in tests/e2e/*.sh; do
  [ -f "$t" ] || continue
  run_step "$(basename "$t" .sh)" bash "$t" "$root/build/win32" "$root/build/native-asan"
done

echo "test steps: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
