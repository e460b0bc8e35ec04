#!/usr/bin/env bash
# Builds the benchmarks, runs them on this machine and prints one table: each
# figure, its floor or peer measured in the same run, the ratio and the goal.
# Every program takes several rounds and reports medians; the full output of
# each lands in build/bench/. About six minutes on an idle machine, and about
# 700 MB of temporary space for the updfinish figure (BENCH_SKIP_UPDFINISH=1
# leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default -DPADAGENT_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build -j2 --target bench_link bench_agent bench_pen bench_web bench_updfinish
out=build/bench
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen

echo "== image path, per stage, in process (medians of 5)"
build/bin/bench_link --benchmark_filter=image --benchmark_repetitions=5 --benchmark_min_time=0.1 \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^Benchmark|^---' | tee "$out/link.txt"
echo "== padagent from outside: start-up, idle, round trips, memory"
build/bin/bench_agent 2>&1 | tee "$out/agent.txt"
echo "== pen flood"
build/bin/bench_pen 2>/dev/null | tee "$out/pen.txt"
echo "== web door against the window message; live pen to the page"
build/bin/bench_web 2>&1 | tee "$out/web.txt"
if [[ "${BENCH_SKIP_UPDFINISH:-0}" != 1 ]]; then
  echo "== updfinish against unzip"
  build/bin/bench_updfinish --benchmark_format=console 2>&1 | tee "$out/updfinish.txt"
fi

echo
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| figure | measured | floor or peer (same run) | ratio | goal |"
echo "|---|---|---|---|---|"
grep -h '^|' "$out/agent.txt" "$out/pen.txt" "$out/web.txt"
if [[ -f "$out/updfinish.txt" && "${BENCH_SKIP_UPDFINISH:-0}" != 1 ]]; then
  awk '$2 ~ /^[0-9]+$/ && $6 == "MB" && NF == 8 {
    printf "| 6 updfinish, %s archive | %s ms, peak %s MB | unzip -o -q %s ms, peak %s MB | %sx | - |\n", $1, $2, $5, $3, $7, $4
  }' "$out/updfinish.txt"
fi
