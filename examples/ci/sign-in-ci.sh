#!/bin/bash
# What an integrator's CI runs to test against padagent without a pad: a
# sandbox padagent on the virtual pad, one signature asked for by a host
# (padhost) and one by a page (the web door, with python3-websockets), both
# signed on the virtual pad and checked, then the sandbox stopped.
#
# Needs padagent, padagent-devkit and python3-websockets. PORT and ORIGIN may
# be set; a real page's origin is what the browser sends for it.
set -euo pipefail
port=${PORT:-17366}
origin=${ORIGIN:-http://127.0.0.1:8080}

scratch=$(mktemp -d)
sandbox=""
finish() {
  local status=$?
  if [ -n "$sandbox" ]; then
    kill -TERM "$sandbox" && wait "$sandbox"
  fi
  if [ "$status" -ne 0 ]; then
    echo "== padagent's log"
    cat "$scratch/padagent.log"
    echo "FAILED"
  fi
  rm -rf "$scratch"
}
trap finish EXIT

echo "== starting the sandbox"
padagent-sandbox --port "$port" --origin "$origin" --env "$scratch/sandbox.env" 2>"$scratch/padagent.log" &
sandbox=$!
# The file appears once the sandbox is ready.
for _ in $(seq 150); do
  if [ -f "$scratch/sandbox.env" ] || ! kill -0 "$sandbox" 2>/dev/null; then break; fi
  sleep 0.2
done
[ -f "$scratch/sandbox.env" ] || { echo "the sandbox did not start"; exit 1; }
# XDG_RUNTIME_DIR and VIRTUALPAD_CONTROL: padhost and vpadctl now reach the sandbox.
. "$scratch/sandbox.env"

# An 800x480 PNG with ink on it: some pixel darker than the paper.
check_signature() {
  python3 - "$1" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
assert (width, height) == (800, 480), f"{width}x{height}, not 800x480"
assert depth == 8 and colour in (2, 6), "not 8-bit RGB"
chunks, at = b"", 8
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        chunks += data[at + 8:at + 8 + size]
    at += 12 + size
raw, step = zlib.decompress(chunks), 3 if colour == 2 else 4
stride, rows, previous = width * step, [], bytearray(width * step)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for x in range(stride):
        left = line[x - step] if x >= step else 0
        up, corner = previous[x], previous[x - step] if x >= step else 0
        guess = left + up - corner
        paeth = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))[2]
        line[x] = (line[x] + (0, left, up, (left + up) // 2, paeth)[kind]) & 0xFF
    rows.append(line)
    previous = line
assert any(min(row) < 128 for row in rows), "no ink on the signature"
print(f"{sys.argv[1]}: 800x480 PNG with ink")
EOF
}

echo "== a host asks for a signature (padhost)"
vpadctl clear >/dev/null # the signing screen is then this request's
padhost request 1 ";CI" --workdir "$PADAGENT_WORKDIR" --timeout 30 >"$scratch/host-result" &
host=$!
vpadctl wait 81 10000 >/dev/null
vpadctl sign >/dev/null
vpadctl confirm >/dev/null
wait "$host"
check_signature "$(cat "$scratch/host-result")"

echo "== a page asks for a signature (web door)"
vpadctl clear >/dev/null
python3 - "ws://127.0.0.1:$port/" "$origin" "$scratch/page.png" <<'EOF'
import asyncio, base64, json, subprocess, sys
import websockets

url, origin, picture = sys.argv[1:4]

async def ask_for_a_signature():
    async with websockets.connect(url, origin=origin) as door:
        await door.send(json.dumps({"id": 1, "request": "signature"}))
        assert json.loads(await door.recv())["event"] == "accepted"
        for command in (["wait", "81", "10000"], ["sign"], ["confirm"]):
            subprocess.run(["vpadctl", *command], check=True, stdout=subprocess.DEVNULL)
        # "confirmed" (and "pen", for a live request) come before the outcome.
        event = {"event": "confirmed"}
        while event["event"] in ("confirmed", "pen"):
            event = json.loads(await asyncio.wait_for(door.recv(), 30))
        assert event["event"] == "signature", event
        open(picture, "wb").write(base64.b64decode(event["png"]))

asyncio.run(ask_for_a_signature())
EOF
check_signature "$scratch/page.png"

echo "== stopping the sandbox"
kill -TERM "$sandbox"
wait "$sandbox"
sandbox=""
test ! -e "$PADAGENT_SANDBOX"
echo "signatures through padhost and the web door: passed"
