#!/usr/bin/env bash
# Release build: kiv.exe (32-bit Windows, static, icons and manifest inside),
# kiv-convert.exe beside it and the native kiv-convert, all optimised, copied into
# dist/ with the README and the man page; then the release archives, named with
# the version kiv-convert --version prints:
#   dist/kiv-VERSION-windows.zip            kiv.exe, kiv-convert.exe, README.md
#   dist/kiv-convert-VERSION-linux.tar.gz   kiv-convert, kiv-convert.1, its bash completion, README.md
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=${KIV_JOBS:-$(nproc)}  # KIV_JOBS: fewer on a shared machine
cmake -S . -B build/release-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF -DKIV_WERROR=ON >/dev/null
cmake --build build/release-win32 --target kiv kiv-convert -j"$jobs"
cmake -S . -B build/release-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_TESTS=OFF -DKIV_WERROR=ON >/dev/null
cmake --build build/release-native --target kiv-convert kiv-convert-man -j"$jobs"

mkdir -p dist
cp build/release-win32/app/kiv.exe dist/kiv.exe
cp build/release-win32/cli/kiv-convert.exe dist/kiv-convert.exe
cp build/release-native/cli/kiv-convert dist/kiv-convert
cp build/release-native/cli/kiv-convert.1 dist/kiv-convert.1
cp README.md dist/README.md
i686-w64-mingw32-strip dist/kiv.exe dist/kiv-convert.exe
strip dist/kiv-convert

version=$(dist/kiv-convert --version | awk '{print $2}')
[ -n "$version" ] || { echo "kiv-convert --version gave no version" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
windows="kiv-$version-windows"
linux="kiv-convert-$version-linux"
mkdir "$stage/$windows" "$stage/$linux"
cp dist/kiv.exe dist/kiv-convert.exe dist/README.md "$stage/$windows/"
cp dist/kiv-convert dist/kiv-convert.1 dist/README.md "$stage/$linux/"
cp cli/completion/kiv-convert.bash "$stage/$linux/kiv-convert.bash-completion"
rm -f "dist/$windows.zip" "dist/$linux.tar.gz"
(cd "$stage" && python3 -m zipfile -c "$OLDPWD/dist/$windows.zip" "$windows")
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "dist/$linux.tar.gz" "$linux"
ls -l dist/kiv.exe dist/kiv-convert.exe dist/kiv-convert dist/kiv-convert.1 dist/README.md \
  "dist/$windows.zip" "dist/$linux.tar.gz"
