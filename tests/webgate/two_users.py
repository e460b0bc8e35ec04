#!/usr/bin/env python3
"""The web door's port on a machine with several users, as the package sets it
up: the port held by the system's gate from the start (systemd-socket-activate
plays systemd), the gate as a system user of its own, and the padagents of two
users (root, and uid 65534) registered with it. Each user's client reaches
only that user's agent, on both loopback addresses; nobody can take the port;
a user who runs no agent is closed on; an agent checks who the gate is.

Needs root (it runs programs as other users with setpriv). Exit 77: skipped."""

import argparse
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time

NOBODY = 65534
# Other users need a Python they may run; a per-user installation is not one.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
ORIGIN_OF = {0: "https://root.example", NOBODY: "https://nobody.example"}
failures = []


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ((": " + detail) if detail and not ok else ""), flush=True)
    if not ok:
        failures.append(what)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def as_user(uid, command):
    if uid == 0:
        return command
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"] + command


def user_home(base, uid, port, name=None):
    """A runtime, configuration and working folder of the user's own, settings allowing its origin."""
    home = os.path.join(base, name or "user%d" % uid)
    for folder in ("", "run", "config/padagent", "work"):
        os.makedirs(os.path.join(home, folder), exist_ok=True)
    with open(os.path.join(home, "config/padagent/padagent.conf"), "w") as settings:
        settings.write("[web]\nport=%d\norigins=%s\n" % (port, ORIGIN_OF[uid]))
    for root, folders, files in os.walk(home):
        for name in [root] + [os.path.join(root, entry) for entry in folders + files]:
            os.chown(name, uid, uid)
    os.chmod(os.path.join(home, "run"), 0o700)
    return home


def start_agent(padagent, uid, home, gate_socket, gate_user):
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": home,
        "QT_QPA_PLATFORM": "offscreen",
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CONFIG_DIRS": os.path.join(home, "no-system-config"),
        "PADAGENT_WEBGATE_SOCKET": gate_socket,
        "PADAGENT_WEBGATE_USER": gate_user,
    }
    log = open(os.path.join(home, "padagent.log"), "w+")
    agent = subprocess.Popen(as_user(uid, [padagent]), env=env, cwd=os.path.join(home, "work"),
                             stdout=log, stderr=subprocess.STDOUT)
    return agent, log


def wait_for_line(log, text, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        log.seek(0)
        if text in log.read():
            return True
        time.sleep(0.1)
    return False


def status_client(address, port, origin):
    """A client asking /status with an Origin; prints the HTTP status line, or "closed"."""
    return ("import socket\n"
            "s = socket.create_connection((%r, %d), timeout=5)\n"
            "s.sendall(b'GET /status HTTP/1.1\\r\\nHost: %s:%d\\r\\nOrigin: %s\\r\\n\\r\\n')\n"
            "answer = b''\n"
            "try:\n"
            "    while True:\n"
            "        got = s.recv(4096)\n"
            "        if not got: break\n"
            "        answer += got\n"
            "except OSError: pass\n"
            "print(answer.split(b'\\r\\n')[0].decode() if answer else 'closed')\n"
            % (address, port, "[::1]" if ":" in address else address, port, origin))


def ask_status(uid, address, port, origin):
    done = subprocess.run(as_user(uid, [PYTHON, "-c", status_client(address, port, origin)]),
                          capture_output=True, text=True, timeout=30)
    return done.stdout.strip() or done.stderr.strip()


def squat(uid, address, port):
    code = ("import socket\n"
            "s = socket.socket(socket.AF_INET6 if ':' in %r else socket.AF_INET)\n"
            "try:\n"
            "    s.bind((%r, %d)); s.listen(); print('held')\n"
            "except OSError as e: print('refused', e.errno)\n" % (address, address, port))
    return subprocess.run(as_user(uid, [PYTHON, "-c", code]), capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--padagent", required=True)
    parser.add_argument("--gate", required=True)
    options = parser.parse_args()
    if os.geteuid() != 0 or not shutil.which("setpriv") or not shutil.which("systemd-socket-activate"):
        print("skipped: needs root, setpriv and systemd-socket-activate")
        return 77
    gate_user = pwd.getpwuid(1).pw_name  # "daemon": neither of the agents' users
    no_agent_user = 2                    # "bin": runs no padagent

    base = tempfile.mkdtemp(prefix="webgate-")
    os.chmod(base, 0o755)
    port = free_port()
    gate_socket = os.path.join(base, "gate", "webgate.sock")
    os.makedirs(os.path.dirname(gate_socket))
    # The gate's programs must be reachable for the other users.
    for program in (options.padagent, options.gate):
        folder = os.path.dirname(os.path.abspath(program))
        while folder != "/":
            os.chmod(folder, os.stat(folder).st_mode | 0o005)
            folder = os.path.dirname(folder)

    gate_log = open(os.path.join(base, "gate.log"), "w+")
    gate = subprocess.Popen(
        ["systemd-socket-activate", "-l", "127.0.0.1:%d" % port, "-l", "[::1]:%d" % port, "-l", gate_socket,
         "setpriv", "--reuid=1", "--regid=1", "--clear-groups", os.path.abspath(options.gate)],
        stdout=gate_log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while not os.path.exists(gate_socket) and time.monotonic() < deadline:
        time.sleep(0.05)
    os.chmod(gate_socket, 0o666)

    agents = []
    try:
        for uid in (0, NOBODY):
            home = user_home(base, uid, port)
            agent, log = start_agent(options.padagent, uid, home, gate_socket, gate_user)
            agents.append(agent)
            check("the agent of user %d takes its connections from the gate" % uid,
                  wait_for_line(log, "connections come from the system's gate"),
                  open(os.path.join(home, "padagent.log")).read())

        for address in ("127.0.0.1", "::1"):
            for uid in (0, NOBODY):
                other = NOBODY if uid == 0 else 0
                check("user %d on %s reaches its own agent" % (uid, address),
                      ask_status(uid, address, port, ORIGIN_OF[uid]).startswith("HTTP/1.1 200"))
                # The other user's origin is allowed only by the other agent: 403 shows who answered.
                answer = ask_status(uid, address, port, ORIGIN_OF[other])
                check("user %d on %s does not reach user %d's agent" % (uid, address, other),
                      answer.startswith("HTTP/1.1 403"), answer)
            answer = ask_status(no_agent_user, address, port, ORIGIN_OF[0])
            check("a user who runs no agent is closed on, on %s" % address, answer == "closed", answer)
            for uid in (NOBODY, 0):
                answer = squat(uid, address, port)
                check("user %d cannot take %s port %d" % (uid, address, port), answer.startswith("refused"), answer)

        # Another session of the same user: a runtime folder of its own.
        home = user_home(base, 0, port, "user0-second")
        second, second_log = start_agent(options.padagent, 0, home, gate_socket, gate_user)
        agents.append(second)
        check("a second agent of the same user gets no door",
              wait_for_line(second_log, "another padagent of this user takes the connections"))
        check("and the first agent still serves its user",
              ask_status(0, "127.0.0.1", port, ORIGIN_OF[0]).startswith("HTTP/1.1 200"))

        impostor_home = user_home(base, NOBODY, port, "user65534-impostor")
        impostor, impostor_log = start_agent(options.padagent, NOBODY, impostor_home, gate_socket, "bin")
        agents.append(impostor)
        check("an agent expecting another gate user does not take its connections",
              wait_for_line(impostor_log, "is not the system's gate"))
    finally:
        for agent in agents:
            agent.terminate()
        for agent in agents:
            try:
                agent.wait(10)
            except subprocess.TimeoutExpired:
                agent.kill()
        gate.terminate()
        gate.wait(10)
        gate_log.seek(0)
        print("--- the gate's log\n" + gate_log.read())
        if failures:
            for home in sorted(os.listdir(base)):
                log_path = os.path.join(base, home, "padagent.log")
                if os.path.exists(log_path):
                    print("--- the agent's log in %s\n" % home + open(log_path).read())
        shutil.rmtree(base, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
