# shellcheck shell=bash
# Sourced by the shell tests. check DESCRIPTION COMMAND... runs the command,
# says "ok:" or "FAILED:" and counts the failures in $failures, so that one run
# reports every check that failed, not only the first.
failures=0
check() {
  if "${@:2}"; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    failures=$((failures + 1))
  fi
}
