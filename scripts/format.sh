#!/usr/bin/env bash
# Formats the tree's C++ sources with clang-format and the style in .clang-format.
#   scripts/format.sh           rewrites every tracked .cpp and .h in place
#   scripts/format.sh --check   changes nothing; lists the files that would change
#                               and fails when there are any
# Glyph art and aligned tables are kept by "// clang-format off" / "on" fences.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/setup.sh installs it)" >&2; exit 2; }

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! $check; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

unformatted=()
for f in "${files[@]}"; do
  clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -ne 0 ]; then
  printf 'not formatted: %s\n' "${unformatted[@]}" >&2
  exit 1
fi
