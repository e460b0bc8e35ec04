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
bash scripts/configure.sh default build -DPADAGENT_BUILD_BENCHMARKS=ON
cmake --build build -j2 --target bench_link bench_agent bench_pen bench_web bench_ink bench_updfinish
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
echo "== web door and D-Bus door against the window message; live pen to the page"
dbus-run-session -- build/bin/bench_web 2>&1 | grep -v "Failed to set fd limit" | tee "$out/web.txt"
echo "== the signer's ink: cost on the pen's way, memory per signature (medians of 5)"
build/bin/bench_ink --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/ink.json" --benchmark_out_format=json 2>/dev/null | tee "$out/ink.txt"
python3 - "$out/ink.json" >"$out/ink-rows.txt" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
live, ink = runs["penThroughTheService/ink:0"], runs["penThroughTheService/ink:1"]
per_report = lambda run: run["time_per_report"] * 1e9
print("| 12 ink recorded: one pen report (80 points) through the request service | %.2f us | %.2f us (live, no ink) | +%.2f us | - |"
      % (per_report(ink) / 1e3, per_report(live) / 1e3, (per_report(ink) - per_report(live)) / 1e3))
for reports, label in (("0", "the built-in signature"), ("256", "256 reports")):
    run = runs["recordSignature/reports:" + reports]
    print("| ink kept while the request runs, %s (%d points) | %d bytes | - | %.1f bytes/point | - |"
          % (label, run["points"], run["bytes_kept"], run["bytes_per_point"]))
PY
if [[ "${BENCH_SKIP_UPDFINISH:-0}" != 1 ]]; then
  echo "== updfinish against unzip"
  build/bin/bench_updfinish --benchmark_format=console 2>&1 | tee "$out/updfinish.txt"
fi

echo
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| figure | measured | floor or peer (same run) | ratio | goal |"
echo "|---|---|---|---|---|"
grep -h '^|' "$out/agent.txt" "$out/pen.txt" "$out/web.txt" "$out/ink-rows.txt"
if [[ -f "$out/updfinish.txt" && "${BENCH_SKIP_UPDFINISH:-0}" != 1 ]]; then
  awk '$2 ~ /^[0-9]+$/ && $6 == "MB" && NF == 8 {
    printf "| 6 updfinish, %s archive | %s ms, peak %s MB | unzip -o -q %s ms, peak %s MB | %sx | - |\n", $1, $2, $5, $3, $7, $4
  }
  /^answered/ { answered = 1; next }
  answered && NF == 6 && $2 ~ /^[0-9.]+$/ {
    printf "| 14 updfinish, %s: answer key → first entry created | %s ms | - | - | <= 20 ms |\n", $1, $2
    printf "| 15 updfinish, %s: answer key → exit | %s ms | unzip -o -q %s ms | %sx | <= 0.9x (20,000 small files) |\n", $1, $3, $4, $5
  }' "$out/updfinish.txt"
fi
