#!/usr/bin/env bash
# Compiles the code that only a Windows build uses, with Debian's MinGW-w64
# cross compiler (posix thread model), as far as a syntax check goes: neither
# Qt nor minizip exists for it here, so nothing is linked.
#
# These files include no Qt, and the check gives them no Qt, so a Qt include
# creeping in fails it. The exception is the Windows side of a class whose
# interface is Qt's: it is checked against Debian's Qt headers, which are the
# same on every system (the compiler's _WIN32 selects their Windows parts).
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
flags=(-std=c++17 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE)
windows_only=(agent/link/*_win.cpp agent/winmsg/*Win.cpp updfinish/platform/*Win32.cpp)
qt_classes=(agent/winmsg/WindowMessageReceiverWin.cpp)

command -v "$compiler" >/dev/null || { echo "$compiler is missing: bash scripts/setup.sh"; exit 1; }
qt_flags=()
for dir in $(pkg-config --variable=includedir Qt5Core)/{,QtCore}; do
  qt_flags+=(-isystem "$dir")
done

uses_qt() {
  local qt_class
  for qt_class in "${qt_classes[@]}"; do
    [ "$1" = "$qt_class" ] && return 0
  done
  return 1
}

passed=0
failed=0
for file in "${windows_only[@]}"; do
  extra=()
  uses_qt "$file" && extra=("${qt_flags[@]}")
  if "$compiler" "${flags[@]}" "${extra[@]}" "$file"; then
    echo "ok: $file"
    passed=$((passed + 1))
  else
    echo "FAILED: $file"
    failed=$((failed + 1))
  fi
done
echo "check-windows: $passed passed, $failed failed"
[ "$passed" -gt 0 ] && [ "$failed" -eq 0 ]
