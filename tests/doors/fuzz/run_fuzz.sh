#!/usr/bin/env bash
# Builds the web door's parser fuzzer with clang and runs it for a bounded time.
#   run_fuzz.sh BUILD_DIR SOURCES_FILE SECONDS
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
sources="$2"
# PAD_FUZZ_SECONDS shortens the run, as CI does.
seconds="${PAD_FUZZ_SECONDS:-$3}"

cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEB_SOURCES_FILE="$sources" >/dev/null
cmake --build "$build" -j2 >/dev/null

corpus="$build/corpus"
artifacts="$build/artifacts"
rm -rf "$artifacts"
mkdir -p "$corpus" "$artifacts"

# Qt's own allocations stay for the life of the process; only the parsers are judged.
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz_web_messages" -max_total_time="$seconds" -max_len=9000 -timeout=10 \
  -rss_limit_mb=1024 -print_final_stats=1 -dict="$here/web.dict" -artifact_prefix="$artifacts/" "$corpus"
