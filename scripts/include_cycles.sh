#!/usr/bin/env bash
# Fails when the files of a folder include each other in a circle.
#   scripts/include_cycles.sh FOLDER...
# A file pair NAME.h / NAME.cpp is one node; NAME -> OTHER when either of them
# includes "FOLDER/OTHER.h". tsort names the nodes of any cycle.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for dir in "$@"; do
  edges=$(for f in "$dir"/*.h "$dir"/*.cpp; do
    [ -f "$f" ] || continue
    name=$(basename "${f%.*}")
    grep -o "^#include \"$dir/[A-Za-z0-9_]*\.h\"" "$f" | sed "s|.*\"$dir/||; s|\.h\"||" |
      while read -r other; do [ "$other" = "$name" ] || echo "$name $other"; done
  done | sort -u)
  if ! loops=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
    echo "$dir: includes in a circle:" >&2
    printf '%s\n' "$loops" >&2
    status=1
  fi
done
exit $status
