#!/usr/bin/env bash
# Configures a build folder with its preset: configure.sh PRESET FOLDER [CMAKE_ARGS...].
# A build folder copied or moved with the checkout still belongs to the old
# place, and CMake refuses it; its cache is then dropped, with one line, and
# the folder configured again (what was built stays and is rebuilt as needed).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/configure.sh PRESET FOLDER [CMAKE_ARGS...]   (presets: default build, sanitized build-sanitized)" >&2
  exit 2
fi
preset=$1
folder=$2
cache=$folder/CMakeCache.txt

cached() { sed -n "s/^$1:INTERNAL=//p" "$cache"; }
if [ -f "$cache" ]; then
  source_then=$(cached CMAKE_HOME_DIRECTORY)
  folder_then=$(cached CMAKE_CACHEFILE_DIR)
  if [ ! "$source_then" -ef . ] || [ ! "$folder_then" -ef "$folder" ]; then
    echo "$folder/ was configured in $source_then; configuring it again here, in $(pwd)"
    rm -rf "$cache" "$folder/CMakeFiles"
  fi
fi
cmake --preset "$preset" "${@:3}" >/dev/null
