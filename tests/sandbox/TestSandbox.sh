#!/usr/bin/env bash
# padagent-sandbox beside a user's own padagent: the sandbox serves a host and
# a page of its own, and leaves the user's agent, settings, runtime folder and
# pad as they were; Ctrl-C and SIGTERM end it and remove its folder; a
# sandbox that cannot be what it says (no virtual pad, no port, no agent)
# ends at once and leaves nothing.
#
# TestSandbox.sh SANDBOX PADAGENT VIRTUALPAD_PRELOAD VPADCTL PADHOST
set -uo pipefail
sandbox_command=$1
agent_program=$2
virtual_pad=$3
vpadctl=$4
padhost=$5

scratch=$(mktemp -d)
started=()
sandbox_agents=()
finish() {
  for pid in "${started[@]}"; do
    kill -KILL "$pid" 2>/dev/null
  done
  # A sandbox's padagent is no child of this test: only while it is still the one started here.
  for pid in "${sandbox_agents[@]}"; do
    grep -qF "$scratch/tmp/" "/proc/$pid/cmdline" 2>/dev/null && kill -KILL "$pid"
  done
  rm -rf "$scratch"
}
trap finish EXIT

# shellcheck source=SCRIPTDIR/../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

# Two ports free on both loopback addresses, held together while chosen so that they differ.
free_ports() {
  python3 -c '
import socket
held = []
while len(held) < 2:
    four = socket.socket()
    four.bind(("127.0.0.1", 0))
    six = socket.socket(socket.AF_INET6)
    try:
        six.bind(("::1", four.getsockname()[1]))
        held += [(four, six)]
    except OSError:
        pass
print(*[four.getsockname()[1] for four, six in held])'
}
sandbox_origin=http://127.0.0.1:8080
user_origin=https://records.example
read -r user_port sandbox_port < <(free_ports)

# The user: a session with its own runtime folder, settings, working folder
# and padagent, on a virtual pad of its own.
user_home=$scratch/home
mkdir -p "$user_home/.config/padagent" "$user_home/work" "$scratch/user-run" "$scratch/tmp"
chmod 700 "$scratch/user-run"
printf '[web]\nport=%s\norigins=%s\n' "$user_port" "$user_origin" >"$user_home/.config/padagent/padagent.conf"
export HOME=$user_home XDG_RUNTIME_DIR=$scratch/user-run XDG_CONFIG_HOME=$user_home/.config \
  VIRTUALPAD_CONTROL=$scratch/user-pad.sock PADAGENT_WEBGATE_SOCKET=$scratch/no-gate.sock \
  TMPDIR=$scratch/tmp QT_QPA_PLATFORM=offscreen
unset XDG_DATA_HOME XDG_CONFIG_DIRS
# In a sanitized build the sanitizer runtime has to come first in the preload list.
preload=$virtual_pad
sanitizer_runtime=$(ldd "$virtual_pad" | awk '/libasan/ {print $3}')
[ -n "$sanitizer_runtime" ] && preload=$sanitizer_runtime:$virtual_pad
(cd "$user_home/work" && LD_PRELOAD=$preload exec "$agent_program") >"$scratch/user-agent.log" 2>&1 &
started+=($!)
"$vpadctl" -r 15000 wait a9 15000 >/dev/null || { cat "$scratch/user-agent.log"; echo "FAILED: the user's padagent did not start"; exit 1; }

snapshot() { find "$user_home" "$scratch/user-run" -printf '%p %y %m %s %T@\n' | sort; }
user_pad_commands() { "$vpadctl" commands; }
snapshot >"$scratch/user-before"
user_pad_before=$(user_pad_commands)

# Starts a sandbox with these arguments and the user's environment; waits
# until its env file appears or it ends. Sets sandbox and env_file.
start_sandbox() {
  env_file=$scratch/sandbox-$RANDOM.env
  # Its own process group with SIGINT as a terminal leaves it, so that a
  # Ctrl-C can be sent as the terminal sends it, to the whole group.
  setsid env --default-signal=INT "$sandbox_command" --env "$env_file" "$@" \
    >"$scratch/sandbox.out" 2>"$scratch/sandbox.err" &
  sandbox=$!
  started+=("$sandbox")
  for _ in $(seq 150); do
    if [ -f "$env_file" ] || ! kill -0 "$sandbox" 2>/dev/null; then break; fi
    sleep 0.1
  done
}
# The sandbox ended within 5 s (padagent takes well under one to end) with this status.
ended_with() {
  for _ in $(seq 50); do
    kill -0 "$sandbox" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$sandbox" 2>/dev/null && return 1
  local status=0
  wait "$sandbox" || status=$?
  [ "$status" -eq "$1" ]
}
gone() { ! kill -0 "$1" 2>/dev/null; }
sandbox_value() { sed -n "s/^$1=//p" "$env_file" 2>/dev/null; }
nothing_left() { [ -z "$(ls -A "$scratch/tmp")" ] && [ ! -e "$env_file" ]; }
# The answer's status line to GET /status from ORIGIN on PORT.
status_line() { # status_line PORT ORIGIN
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf 'GET /status HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nOrigin: %s\r\nConnection: close\r\n\r\n' "$1" "$2" >&3
  head -n1 <&3 | tr -d '\r'
  exec 3<&-
}

echo "== a sandbox beside the user's padagent"
start_sandbox --port "$sandbox_port" --origin "$sandbox_origin"
check "the sandbox gets ready beside the user's padagent" test -f "$env_file"
sandbox_folder=$(sandbox_value PADAGENT_SANDBOX)
sandbox_agent=$(sandbox_value PADAGENT_PID)
sandbox_agents+=("$sandbox_agent")
round_trip() {
  (
    # shellcheck source=/dev/null
    . "$env_file"
    "$vpadctl" clear >/dev/null
    "$padhost" request 1 ";BOX" --workdir "$PADAGENT_WORKDIR" --timeout 20 >"$scratch/result" &
    host=$!
    "$vpadctl" wait 81 10000 >/dev/null && "$vpadctl" sign >/dev/null && "$vpadctl" confirm >/dev/null
    wait "$host"
  ) && test "$(cat "$scratch/result")" = "$sandbox_folder/BOX_sig.png" && test -s "$sandbox_folder/BOX_sig.png"
}
check "a host reaches the sandbox through its env file and gets the signature in the sandbox" round_trip
check "the sandbox's web door lets in the sandbox's origin" \
  test "$(status_line "$sandbox_port" "$sandbox_origin")" = "HTTP/1.1 200 OK"
check "the sandbox's web door keeps out the user's origin" \
  test "$(status_line "$sandbox_port" "$user_origin")" = "HTTP/1.1 403 Forbidden"
check "the user's web door still lets in the user's origin" \
  test "$(status_line "$user_port" "$user_origin")" = "HTTP/1.1 200 OK"
check "the user's padagent still has its pad" test "$("$padhost" status)" = "connected"
check "the user's pad heard nothing of the sandbox" test "$(user_pad_commands)" = "$user_pad_before"
check "the sandbox's padagent has the virtual pad preloaded" grep -qF "$virtual_pad" "/proc/$sandbox_agent/maps"

echo "== SIGTERM"
kill -TERM "$sandbox"
check "SIGTERM ends the sandbox with status 0" ended_with 0
check "SIGTERM ends the sandbox's padagent" gone "$sandbox_agent"
check "SIGTERM removes the sandbox's folder and env file" nothing_left
check "the sandbox wrote nothing in the user's home and runtime folder" \
  diff <(snapshot) "$scratch/user-before"
check "the user's padagent runs on after the sandbox" test "$("$padhost" status)" = "connected"

echo "== Ctrl-C"
start_sandbox
sandbox_agent=$(sandbox_value PADAGENT_PID)
sandbox_agents+=("$sandbox_agent")
kill -INT -- "-$sandbox"
check "Ctrl-C ends the sandbox with status 0" ended_with 0
check "Ctrl-C ends the sandbox's padagent" gone "$sandbox_agent"
check "Ctrl-C removes the sandbox's folder and env file" nothing_left
check "without an origin the sandbox says its web door is closed" \
  grep -q "Web door: closed: no --origin given" "$scratch/sandbox.out"

echo "== a padagent that ends by itself"
start_sandbox
sandbox_agent=$(sandbox_value PADAGENT_PID)
sandbox_agents+=("$sandbox_agent")
kill -KILL "$sandbox_agent"
check "the sandbox ends with status 1 when its padagent ends by itself" ended_with 1
check "it says so" grep -q "padagent ended by itself" "$scratch/sandbox.err"
check "and leaves nothing" nothing_left

echo "== a port another program holds"
start_sandbox --port "$user_port" --origin "$sandbox_origin"
check "the sandbox ends with status 1 when its web door cannot open" ended_with 1
check "it gives padagent's reason" grep -q "web door closed: it needs port $user_port on both" "$scratch/sandbox.err"
check "and leaves nothing" nothing_left
check "the user's web door stays the user's" test "$(status_line "$user_port" "$user_origin")" = "HTTP/1.1 200 OK"

echo "== no virtual pad to preload"
sed "s|^virtual_pad=.*|virtual_pad=\"$scratch/no-such-libvirtualpad.so\"|" "$sandbox_command" >"$scratch/sandbox-without-pad"
chmod +x "$scratch/sandbox-without-pad"
sandbox_command=$scratch/sandbox-without-pad
start_sandbox --port "$sandbox_port"
check "without its virtual pad the sandbox refuses to start (status 1)" ended_with 1
only_the_refusal() {
  [ "$(cat "$scratch/sandbox.err")" = "padagent-sandbox: the virtual pad $scratch/no-such-libvirtualpad.so cannot be preloaded into $agent_program; not starting" ]
}
check "it says why, and nothing else: padagent never started" only_the_refusal
check "and leaves nothing" nothing_left

echo "== wrong arguments"
sandbox_command=$1
for arguments in "--port 0" "--port 65536" "--port x" "--origin" "--env" "--no-such-option"; do
  # shellcheck disable=SC2086
  start_sandbox $arguments
  check "'$arguments' is refused with status 2" ended_with 2
done
check "wrong arguments start nothing" nothing_left

if [ "$failures" -ne 0 ]; then
  echo "== the sandbox's last output"
  cat "$scratch/sandbox.out" "$scratch/sandbox.err"
  echo "$failures check(s) failed"
  exit 1
fi
echo "sandbox checks passed"
