#!/usr/bin/env bash
# The main job on built-in defaults: a host asks the hidden padagent for a
# signature, the (virtual) pad is signed and confirmed, padagent saves the PNG
# under the host's name and tells the host, which prints where the file is.
# Then the host asks for a fingerprint: the (simulated) module delivers one,
# padagent stores it under the host's name, tells the host, and the pad gets
# the centred fingerprint and is asked to show it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
bash scripts/configure.sh default build
cmake --build build -j2 --target padagent padhost virtualpad_preload vpadctl NorqFiveInch >/dev/null

bin=$root/build/bin
run_dir=$root/build/run
rm -rf "$run_dir"
mkdir -p "$run_dir/work" "$run_dir/runtime"
chmod 700 "$run_dir/runtime"
# A rendezvous folder of the demo's own, so a padagent already running elsewhere is left alone.
export XDG_RUNTIME_DIR=$run_dir/runtime
export VIRTUALPAD_CONTROL=$run_dir/pad.sock
[ -z "${DISPLAY:-}" ] && export QT_QPA_PLATFORM=offscreen
log=$run_dir/padagent.log

echo "== starting padagent in $run_dir/work (virtual pad preloaded, fingerprint module beside it)"
(cd "$run_dir/work" && LD_PRELOAD=$bin/libvirtualpad.so exec "$bin/padagent") >"$log" 2>&1 &
agent=$!
trap 'kill "$agent" 2>/dev/null || true' EXIT

pad() { "$bin/vpadctl" -s "$VIRTUALPAD_CONTROL" "$@" >/dev/null; }
pad -r 15000 wait a9 15000   # connected: mirroring switched off on the pad

echo "== host: signature request, kind 1, payload \";DEMO\""
"$bin/padhost" request 1 ";DEMO" --workdir "$run_dir/work" --timeout 30 >"$run_dir/result.txt" &
host=$!
pad wait 81 10000            # the pad shows its signing screen
echo "== pad: the signer writes and presses confirm"
pad sign
pad confirm
wait "$host"

echo "== host: fingerprint request, kind 3, payload \";DEMO\""
"$bin/padhost" request 3 ";DEMO" --workdir "$run_dir/work" --timeout 30 >"$run_dir/fingerprint.txt"
pad wait 17 10000            # the centred fingerprint is on the pad and shown
"$bin/vpadctl" -s "$VIRTUALPAD_CONTROL" shown "$run_dir/pad-shows.png" >/dev/null

kill -TERM "$agent"
wait "$agent" || true
trap - EXIT

echo "== padagent's activity log"
grep -E '^[0-9]{4}\.[0-9]{2}\.[0-9]{2} [0-9:]{8} ' "$log" | grep -v '^\s*$' || true
echo "== the host was notified; signature saved at: $(cat "$run_dir/result.txt")"
echo "== the host was notified; fingerprint saved at: $(cat "$run_dir/fingerprint.txt")"
echo "   centred fingerprint sent to the pad: $run_dir/work/sigstash/zkfpr.jpg"
echo "   what the pad shows now: $run_dir/pad-shows.png"
echo "   (full debug output: $log)"
