#!/usr/bin/env bash
# Getting kiv-convert: scripts/install.sh into a temporary PREFIX (the program,
# a man page that man finds and renders, a bash completion that a plain bash
# loads), and the release's dist/ and archives named with the version.
# $1 = the Windows build directory, $2 = the native one.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/e2e/cli/lib.sh
source "$root/tests/e2e/cli/lib.sh"
cli_start cli_install "$1" "$2" man python3 unzip

prefix="$work/prefix with space"
bash "$root/scripts/install.sh" "$prefix" >install.log 2>&1
check "install.sh: exit 0" test $? -eq 0 || cat install.log
installed="$prefix/bin/kiv-convert"
check "kiv-convert installed" test -x "$installed"
check "the installed kiv-convert runs" test "$("$installed" --version)" = "$("$convert" --version)"
"$installed" --help >help.txt

# The man page: found by name under PREFIX, rendered by man -l, with every option
# of the help and every field of --info --json.
page="$prefix/share/man/man1/kiv-convert.1"
check "the man page installed" test -f "$page"
check "man finds it by name" test "$(MANPATH="$prefix/share/man" man -w kiv-convert 2>/dev/null)" = "$page"
MANWIDTH=100 man -l "$page" >man.txt 2>man.err
check "man -l renders it without a warning" test -s man.txt -a ! -s man.err
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "JSON FIELDS" "EXIT STATUS" EXAMPLES; do
  check "man page: $section" grep -qx "$section" man.txt
done
grep -oE '^ +(-., )?--[a-z-]+(\[?=[A-Z]+\]?)?' help.txt | sed -E 's/^ +//' >help_options.txt
check "the help lists its options" test "$(wc -l <help_options.txt)" -gt 30
while read -r option; do
  check "man page: $option" grep -qF -- "$option" man.txt
done <help_options.txt
sox -n -r 22050 -c 1 -b 16 tone.wav synth 0.3 sine 500 2>/dev/null
"$installed" --info --json tone.wav >info.json
check "man page: every JSON field" python3 - info.json man.txt <<'PY'
import json, re, sys
fields = list(json.loads(open(sys.argv[1]).readline()))
page = open(sys.argv[2]).read().split("JSON FIELDS", 1)[1].split("EXIT STATUS", 1)[0]
named = set(re.findall(r"[a-z0-9_]+", page))
missing = [f for f in fields if f not in named]
assert len(fields) == 29 and not missing, missing
PY
for code in 0 1 2 130; do
  check "man page: exit status $code" grep -qE "^ +$code +[a-zA-Z]" man.txt
done

# The completion, in a bash that reads no start-up file: loaded by hand and by the
# bash-completion package's own loader from PREFIX, offering the help's options
# and the values its choices list.
completion="$prefix/share/bash-completion/completions/kiv-convert"
check "the completion installed" test -f "$completion"
choices() { # option: the values --help lists for it ("; a or b or c")
  awk -v option="--$1=" '
    index($1, option) == 1 { found = 1 }
    found && / or / { sub(/.*; /, ""); sub(/^ +/, ""); gsub(/ or /, " "); print; exit }' help.txt
}
complete_words() { # words...: what completing the last word offers, one a line, sorted
  local script=$work/complete.bash
  {
    printf 'source %q\n' "$completion"
    printf 'COMP_WORDS=('
    printf '%q ' "$@"
    printf ')\nCOMP_CWORD=%d\n' $(($# - 1))
    # shellcheck disable=SC2016  # the script expands it, not this shell
    printf '_kiv_convert\nprintf "%%s\\n" "${COMPREPLY[@]}"\n'
  } >"$script"
  bash --norc -i "$script" 2>/dev/null | sort
}
check "a plain bash has the completion" bash -c \
  "bash --norc -i -c 'source \"$completion\"; complete -p kiv-convert' 2>/dev/null | grep -qx 'complete -F _kiv_convert kiv-convert'"
check "the package's loader finds it under PREFIX" bash -c \
  "XDG_DATA_DIRS='$prefix/share' bash --norc -i -c 'source /usr/share/bash-completion/bash_completion; \
   _completion_loader kiv-convert; complete -p kiv-convert' 2>/dev/null | grep -qx 'complete -F _kiv_convert kiv-convert'"
# What completing "-" should offer: each option of the help, up to its '=' when it
# takes a value (both ways when the value is optional), and the short names.
python3 - help_options.txt <<'PY' | sort -u >expected_options.txt
import re, sys
for line in open(sys.argv[1]):
    short, name, value = re.match(r"(?:(-.), )?(--[a-z-]+)(\[?=[A-Z]+\]?)?$", line.strip()).groups()
    if short:
        print(short)
    if value is None or value.startswith("["):
        print(name)
    if value:
        print(name + "=")
PY
complete_words kiv-convert - >offered_options.txt
check "completion: every option of the help, and no other" diff expected_options.txt offered_options.txt
check "completion: --for offers --format=" test "$(complete_words kiv-convert --for)" = "--format="
for option in format encoder region; do
  expected=$(choices "$option" | tr ' ' '\n' | sort)
  check "the help lists --$option's values" test -n "$expected"
  check "completion: --$option=" test "$(complete_words kiv-convert "--$option=")" = "$expected"
  check "completion: --$option = (split at the '=')" test "$(complete_words kiv-convert "--$option" = "")" = "$expected"
done
check "completion: --bank-size= (the help's sizes)" test "$(complete_words kiv-convert --bank-size= | tr '\n' ' ')" = \
  "$(grep -oE 'bytes a bank: [0-9]+, [0-9]+ or [0-9]+' help.txt | grep -oE '[0-9]+' | sort | tr '\n' ' ')"
check "completion: --encoder=t" test "$(complete_words kiv-convert --encoder=t)" = "trellis"
check "completion: --format = a (split)" test "$(complete_words kiv-convert --format = a)" = "asm6"
mkdir -p kits/drums
: >kits/kick.wav
check "completion: --output-dir= offers directories" test "$(complete_words kiv-convert --output-dir=kit)" = "kits"
check "completion: an INPUT is a file" test "$(complete_words kiv-convert kits/k)" = "kits/kick.wav"

# dist/ (made by scripts/release.sh, the test command's first step): the README and
# the man page beside the programs, and the archives named with the version.
dist="$root/dist"
if [ -x "$dist/kiv-convert" ]; then
  version=$("$dist/kiv-convert" --version | awk '{print $2}')
  check "dist: a version" test -n "$version"
  for file in kiv.exe kiv-convert.exe kiv-convert kiv-convert.1 README.md; do
    check "dist: $file" test -s "$dist/$file"
  done
  check "dist: the README is the tree's" cmp -s "$dist/README.md" "$root/README.md"
  zip="$dist/kiv-$version-windows.zip"
  tarball="$dist/kiv-convert-$version-linux.tar.gz"
  check "dist: the Windows zip, named with the version" test -s "$zip"
  check "dist: the Linux tarball, named with the version" test -s "$tarball"
  check "the zip: kiv.exe, kiv-convert.exe, README.md" test "$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')" = \
    "kiv-$version-windows/README.md kiv-$version-windows/kiv-convert.exe kiv-$version-windows/kiv.exe "
  check "the tarball: kiv-convert, its man page and completion, README.md" \
    test "$(tar tzf "$tarball" | grep -v '/$' | sort | tr '\n' ' ')" = \
    "kiv-convert-$version-linux/README.md kiv-convert-$version-linux/kiv-convert kiv-convert-$version-linux/kiv-convert.1 kiv-convert-$version-linux/kiv-convert.bash-completion "
  mkdir unpacked
  tar xzf "$tarball" -C unpacked
  check "the tarball's kiv-convert runs" test "$(unpacked/kiv-convert-"$version"-linux/kiv-convert --version)" = "kiv-convert $version"
  if command -v wine >/dev/null; then
    unzip -q "$zip" -d unzipped
    check "the zip's kiv-convert.exe gives the version" test \
      "$(WINEDEBUG=-all wine "unzipped/kiv-$version-windows/kiv-convert.exe" --version | tr -d '\r')" = "kiv-convert $version"
  fi
else
  echo "FAIL: no dist/ (scripts/release.sh makes it)"
  failed=$((failed + 1))
fi

finish cli_install
