#!/usr/bin/env bash
# Builds a libFuzzer target with clang in a build of its own and runs it for a
# bounded time: 60 s, or PAD_FUZZ_SECONDS, as CI shortens it.
#   run_fuzz.sh FUZZ_FOLDER BUILD_DIR SOURCES_FILE FUZZER [--seeds=PROGRAM] [LIBFUZZER_OPTION...]
set -euo pipefail
folder="$1"
build="$2"
sources="$3"
fuzzer="$4"
shift 4
seeds=""
if [[ "${1:-}" == --seeds=* ]]; then
  seeds="${1#--seeds=}"
  shift
fi

cmake -S "$folder" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ_SOURCES_FILE="$sources" >/dev/null
cmake --build "$build" -j2 >/dev/null

corpus="$build/corpus"
artifacts="$build/artifacts"
rm -rf "$artifacts"
mkdir -p "$corpus" "$artifacts"
# A seeded run starts from the seeds alone, so that a seed that changed is what gets fuzzed.
if [[ -n "$seeds" ]]; then
  rm -rf "$corpus"
  mkdir "$corpus"
  "$seeds" "$corpus"
  echo "seeds: $(ls "$corpus" | wc -l)"
fi

"$build/$fuzzer" -max_total_time="${PAD_FUZZ_SECONDS:-60}" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$@" "$corpus"
