# shellcheck shell=bash
# Shared by the cli_*.sh scripts: counted checks and the look for files the
# conversion job must not leave behind.

passed=0
failed=0
check() { # name command...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $name"
    failed=$((failed + 1))
  fi
}
no_leftovers() { ! compgen -G "KIV*" >/dev/null && ! compgen -G "KIB*" >/dev/null; }
