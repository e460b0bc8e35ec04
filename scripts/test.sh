#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/configure.sh default build
cmake --build --preset default
# The default test preset leaves out the slow runs (fuzz, soak, load), the
# package test and the Wine tests, which have their own labels: ctest -L fuzz,
# and so on.
ctest --preset default
