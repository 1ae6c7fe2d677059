#!/usr/bin/env bash
# Release build: kiv.exe (32-bit Windows, static, icons and manifest inside) and the
# native kiv-convert, both optimised, copied into dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build/release-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF -DKIV_WERROR=ON >/dev/null
cmake --build build/release-win32 --target kiv -j"$jobs"
cmake -S . -B build/release-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF -DKIV_WERROR=ON >/dev/null
cmake --build build/release-native --target kiv-convert -j"$jobs"

mkdir -p dist
cp build/release-win32/app/kiv.exe dist/kiv.exe
cp build/release-native/cli/kiv-convert dist/kiv-convert
i686-w64-mingw32-strip dist/kiv.exe
strip dist/kiv-convert
ls -l dist/kiv.exe dist/kiv-convert
