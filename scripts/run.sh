#!/usr/bin/env bash
# Builds padagent if needed and runs it for a few seconds against the virtual
# pad (preloaded in place of hidapi), with the simulated fingerprint module
# beside it. The window stays hidden; what it does shows on the debug channel,
# the activity log entries among it. The pad signs once and confirms.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j2 --target padagent virtualpad_preload vpadctl NorqFiveInch

# A fresh folder to run in; with no host request the signature lands in "../".
run_dir=$root/build/run
rm -rf "$run_dir"
mkdir -p "$run_dir/work"
socket=$run_dir/pad.sock

if [ -z "${DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi

echo "== padagent in $run_dir/work (virtual pad preloaded; debug channel follows)"
(
  cd "$run_dir/work"
  VIRTUALPAD_CONTROL=$socket LD_PRELOAD=$root/build/bin/libvirtualpad.so exec "$root/build/bin/padagent"
) 2>&1 &
agent=$!
trap 'kill "$agent" 2>/dev/null || true' EXIT

vpadctl=$root/build/bin/vpadctl
"$vpadctl" -s "$socket" -r 10000 wait a3 5000 >/dev/null   # connected: the agent said hello
sleep 1
"$vpadctl" -s "$socket" sign >/dev/null
sleep 1
"$vpadctl" -s "$socket" confirm >/dev/null
sleep 3

kill "$agent" 2>/dev/null || true
wait "$agent" 2>/dev/null || true
trap - EXIT
echo "== stopped; runtime folder: $run_dir/work/sigstash; signature: $(ls "$run_dir"/*.png 2>/dev/null || echo none)"
