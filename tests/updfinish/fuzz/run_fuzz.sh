#!/usr/bin/env bash
# Builds the archive fuzzer with clang, seeds it with the test archives and
# runs it for a bounded time.
#   run_fuzz.sh BUILD_DIR SEEDS_PROGRAM SOURCES_FILE SECONDS
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
seeds_program="$2"
sources_file="$3"
# PAD_FUZZ_SECONDS shortens the run, as CI does.
seconds="${PAD_FUZZ_SECONDS:-$4}"

cmake -S "$here" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDFINISH_SOURCES_FILE="$sources_file" >/dev/null
cmake --build "$build" -j2 >/dev/null

corpus="$build/corpus"
artifacts="$build/artifacts"
rm -rf "$corpus" "$artifacts"
mkdir -p "$corpus" "$artifacts"
"$seeds_program" "$corpus"
echo "seeds: $(ls "$corpus" | wc -l)"

"$build/fuzz_updfinish_extract" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"
