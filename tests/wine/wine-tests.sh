#!/usr/bin/env bash
# The Windows-only code under Wine, for ctest -L wine (tests/wine/CMakeLists.txt):
#   wine-tests.sh build <project source> <Windows build folder> [compiler launcher]
#   wine-tests.sh prefix <wine folder>          the Wine prefix and locale, made once
#   wine-tests.sh run <wine folder> <seconds> <program.exe> [arguments]
# Every wait is bounded, so a Wine that hangs fails the test instead of CI.
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"

wine_environment() {
  local folder="$1"
  export WINEPREFIX="$folder/prefix"
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and their installers would ask.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # The ANSI code page of the Chinese systems updfinish runs on is 936 (GBK).
  # Wine takes it from the locale, and needs the locale to exist to keep
  # reading Unix file names as UTF-8; it is built into the build folder.
  # Handed to Wine alone: the shell itself has no such locale.
  wine_locale=(env LOCPATH="$folder/locale" LC_ALL=zh_CN.UTF-8)
  # A zone with summer time, so that local file times are told from UTC. The
  # test programs drop TZ from their C runtime's environment, where Windows
  # has none.
  export TZ=Europe/Berlin
  unset DISPLAY WAYLAND_DISPLAY
}

build() {
  local source="$1" binary="$2" launcher="${3:-}"
  local options=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/MinGW-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ -n "$launcher" ] && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
  cmake -S "$source" -B "$binary" "${options[@]}" >/dev/null
  cmake --build "$binary" -j2
}

make_prefix() {
  local folder="$1"
  mkdir -p "$folder/locale"
  wine_environment "$folder"
  exec 9>"$folder/prefix.lock"
  flock -w 300 9
  [ -d "$folder/locale/zh_CN.UTF-8" ] || localedef -i zh_CN -f UTF-8 "$folder/locale/zh_CN.UTF-8"
  if [ ! -f "$WINEPREFIX/.made" ]; then
    rm -rf "$WINEPREFIX"
    timeout -k 10 240 "${wine_locale[@]}" wine wineboot --init </dev/null
    # Wine's null display driver: windows exist and take messages, nothing
    # is drawn, so neither a display nor Xvfb is needed.
    timeout -k 10 60 "${wine_locale[@]}" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null
    timeout -k 10 60 "$wineserver" -w
    touch "$WINEPREFIX/.made"
  fi
  echo "Wine prefix ready: $WINEPREFIX ($(wine --version))"
}

run() {
  local folder="$1" seconds="$2" program="$3"
  shift 3
  wine_environment "$folder"
  # A server of our own with no terminal, so that ctest never waits on the
  # output of one that lingers after the test.
  "$wineserver" -p2 </dev/null >/dev/null 2>&1 || true
  local status=0
  timeout -k 10 "$seconds" "${wine_locale[@]}" wine "$program" "$@" </dev/null || status=$?
  # Ends helpers a failed case left behind.
  timeout -k 5 30 "$wineserver" -k >/dev/null 2>&1 || true
  [ "$status" -eq 124 ] && echo "timed out after $seconds s"
  return "$status"
}

case "${1:-}" in
  build) shift; build "$@" ;;
  prefix) shift; make_prefix "$@" ;;
  run) shift; run "$@" ;;
  *) echo "usage: $0 build|prefix|run ..." >&2; exit 2 ;;
esac
