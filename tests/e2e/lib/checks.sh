# shellcheck shell=bash
# Counted checks for the end-to-end scripts: check NAME COMMAND... runs the command
# and counts it; finish [NAME] prints the count and fails when any check failed.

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
finish() { # [name]
  echo "${1:+$1: }$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
