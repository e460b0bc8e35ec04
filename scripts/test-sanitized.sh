#!/usr/bin/env bash
# The default suite once more, end-to-end tests included, with every program,
# library and test built with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-sanitized/. Any report from any process, a test or a child it
# starts, fails the run; each report's file names the test and the program
# (sanitizer-reports/<test>.asan.<program>.<pid>).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build-sanitized
bash scripts/configure.sh sanitized build-sanitized
cmake --build --preset sanitized

reports="$PWD/$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
ctest --preset sanitized || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "==== $report"
    cat "$report"
  done
  echo "sanitizer reports: $(ls "$reports" | wc -l)"
  status=1
fi
exit $status
