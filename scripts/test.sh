#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
cd build
# The slow runs (fuzz, soak, load) and the package test have their own labels:
# ctest -L fuzz, and so on.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 -LE "fuzz|soak|load|package|wine"
