#!/usr/bin/env bash
# Builds kiv-convert optimised and installs it under PREFIX (default /usr/local):
# PREFIX/bin/kiv-convert, its man page (man kiv-convert) and its bash completion.
# Usage: ./scripts/install.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
bash scripts/setup.sh

# The release build's directory: scripts/release.sh makes the same one.
build=build/release-native
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF -DKIV_WERROR=ON >/dev/null
cmake --build "$build" --target kiv-convert kiv-convert-man -j"${KIV_JOBS:-$(nproc)}"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
parent=$prefix
while [ ! -e "$parent" ]; do parent=$(dirname "$parent"); done
if [ -w "$parent" ]; then
  cmake --install "$build" --prefix "$prefix" --strip
else
  as_root cmake --install "$build" --prefix "$prefix" --strip
fi
echo "installed kiv-convert in $prefix/bin; man kiv-convert and its bash completion are in $prefix/share" >&2
