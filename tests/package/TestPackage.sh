#!/usr/bin/env bash
# The Debian packages as a user gets them: cpack builds padagent and
# padagent-devkit, lintian finds no error in either, they unpack into a scratch
# root, and there the installed padagent, started the way the session's
# autostart entry starts it, and the installed padhost make one signature round
# trip with the virtual pad preloaded. (TestCleanRoot.sh installs both with
# dpkg and runs the kit.)
#
# TestPackage.sh BUILD_DIR VIRTUALPAD_PRELOAD_PATH VPADCTL FINGERPRINT_MODULE
set -euo pipefail
build=$1
virtualpad=$2
vpadctl=$3
fingerprint_module=$4

# The packages are made of the default build. In a sanitized one the agent
# would need the sanitizer runtime preloaded through the autostart's shell,
# which is no program of ours to run under the leak check.
if ldd "$virtualpad" | grep -q libasan; then
  echo "SKIPPED: the packages are made of the default build, not a sanitized one"
  exit 77
fi

scratch=$(mktemp -d)
root=$scratch/root
agent=""
finish() {
  [ -n "$agent" ] && kill -TERM "$agent" 2>/dev/null && wait "$agent" 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT

# shellcheck source=SCRIPTDIR/../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

echo "== building the package"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"; exit 1; }
deb=$(echo "$scratch"/out/padagent_*.deb)
kit_deb=$(echo "$scratch"/out/padagent-devkit_*.deb)
[ -f "$deb" ] && [ -f "$kit_deb" ] || { cat "$scratch/cpack.log"; echo "FAILED: the packages were not built"; exit 1; }
echo "built $(basename "$deb") and $(basename "$kit_deb")"

echo "== lintian"
lintian_clean() { lintian --fail-on error --tag-display-limit 0 "$1"; }
check "lintian reports no error in padagent" lintian_clean "$deb"
check "lintian reports no error in padagent-devkit" lintian_clean "$kit_deb"

echo "== package contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/contents"
dpkg-deb -x "$deb" "$root"
for path in /usr/bin/padagent /usr/bin/padhost /usr/lib/padagent/padagent /usr/lib/padagent/updfinish \
    /usr/lib/padagent/padagent-session /usr/lib/udev/rules.d/70-signing-pad.rules \
    /usr/lib/padagent/padagent-webgate /usr/lib/systemd/system/padagent-webgate.socket \
    /usr/lib/systemd/system/padagent-webgate.service /usr/lib/sysusers.d/padagent-webgate.conf \
    /etc/xdg/autostart/padagent.desktop /usr/share/applications/padagent-console.desktop \
    /usr/share/man/man1/padagent.1.gz /usr/share/man/man1/padhost.1.gz /usr/share/man/man1/updfinish.1.gz \
    /usr/share/doc/padagent/copyright /usr/share/doc/padagent/changelog.Debian.gz \
    /usr/share/doc/padagent/window-messages.md /usr/share/doc/padagent/web-door.md /usr/share/doc/padagent/ink.md \
    /usr/share/doc/padagent/running.md \
    /usr/share/doc/padagent/dbus-door.md /usr/share/dbus-1/interfaces/org.padagent.SigningPad1.xml \
    /usr/share/dbus-1/services/org.padagent.SigningPad1.service \
    /etc/xdg/padagent/padagent.conf; do
  check "installs $path" grep -qx "$path" "$scratch/contents"
done
for test_tool in NorqFiveInch libvirtualpad vpadctl; do
  check "leaves out the test tool $test_tool" bash -c "! grep -q '$test_tool' '$scratch/contents'"
done

echo "== the kit's package contents"
dpkg-deb -c "$kit_deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/kit-contents"
dpkg-deb -x "$kit_deb" "$root"
for path in /usr/bin/padagent-sandbox /usr/bin/vpadctl /usr/lib/padagent/devkit/libvirtualpad.so \
    /usr/lib/padagent/devkit/NorqFiveInch.dll /usr/share/man/man1/padagent-sandbox.1.gz /usr/share/man/man1/vpadctl.1.gz \
    /usr/share/doc/padagent-devkit/copyright /usr/share/doc/padagent-devkit/changelog.Debian.gz \
    /usr/share/doc/padagent-devkit/virtual-pad.md /usr/share/doc/padagent-devkit/examples/ci/sign-in-ci.sh; do
  check "the kit installs $path" grep -qx "$path" "$scratch/kit-contents"
done
check "the kit's simulated module is not where padagent loads the reader's" \
  bash -c "! grep -qx /usr/lib/padagent/NorqFiveInch.dll '$scratch/kit-contents'"
kit_version=$(dpkg-deb -f "$kit_deb" Version)
check "padagent-devkit depends on padagent of its own version" \
  grep -qx "padagent (= $kit_version)" <(dpkg-deb -f "$kit_deb" Depends | tr ',' '\n' | sed 's/^ //')
sandbox_names() { grep -qx "$1=\"$2\"" "$root/usr/bin/padagent-sandbox"; }
check "the installed sandbox runs the installed padagent" sandbox_names agent_program /usr/lib/padagent/padagent
check "the installed sandbox preloads the installed virtual pad" sandbox_names virtual_pad /usr/lib/padagent/devkit/libvirtualpad.so
check "the installed sandbox names the installed virtual-pad.md" \
  sandbox_names virtual_pad_doc /usr/share/doc/padagent-devkit/virtual-pad.md
check "the installed sandbox names no build tree" bash -c "! grep -q '/build/' '$root/usr/bin/padagent-sandbox'"
check "/usr/bin/padagent leads to the program" \
  test "$(readlink -f "$root/usr/bin/padagent")" = "$root/usr/lib/padagent/padagent"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dependency in libqt5widgets5 libhidapi-hidraw0 libminizip1 zlib1g fonts-wqy-zenhei; do
  check "depends on $dependency once" test "$(tr ',' '\n' <<<"$depends" | grep -cw "$dependency")" -eq 1
done
dpkg-deb -e "$deb" "$scratch/control"
check "the autostart entry is a conffile" grep -qx /etc/xdg/autostart/padagent.desktop "$scratch/control/conffiles"
check "the system settings file is a conffile" grep -qx /etc/xdg/padagent/padagent.conf "$scratch/control/conffiles"
only_comments() { ! grep -qv '^[[:space:]]*\(#.*\)\?$' "$1"; }
check "every line of the system settings file is a comment" only_comments "$root/etc/xdg/padagent/padagent.conf"
check "postinst reloads the udev rules" grep -q "udevadm control --reload-rules" "$scratch/control/postinst"
check "postinst creates the web gate's system user" grep -q "systemd-sysusers padagent-webgate.conf" "$scratch/control/postinst"
check "postinst enables the web gate's socket" grep -q "enable padagent-webgate.socket" "$scratch/control/postinst"
check "the web gate's socket holds the default port on both loopback addresses" \
  bash -c "grep -qx 'ListenStream=127.0.0.1:17365' '$root/usr/lib/systemd/system/padagent-webgate.socket' &&
           grep -qx 'ListenStream=\[::1\]:17365' '$root/usr/lib/systemd/system/padagent-webgate.socket'"
# Verified as installed, but with the program where the extracted package has it.
units_valid() {
  mkdir -p "$scratch/units"
  cp "$root"/usr/lib/systemd/system/padagent-webgate.socket "$scratch/units/"
  sed "s|^ExecStart=|ExecStart=$root|" "$root"/usr/lib/systemd/system/padagent-webgate.service \
    >"$scratch/units/padagent-webgate.service"
  SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no "$scratch"/units/padagent-webgate.{socket,service}
}
check "the web gate's units are valid" units_valid
libraries_found() { local listed; listed=$(ldd "$1") && ! grep -q "not found" <<<"$listed"; }
for program in "$root"/usr/bin/padhost "$root"/usr/lib/padagent/{padagent,updfinish,padagent-webgate}; do
  check "$(basename "$program") finds all its libraries" libraries_found "$program"
done
for entry in "$root"/etc/xdg/autostart/padagent.desktop "$root"/usr/share/applications/padagent-console.desktop; do
  check "$(basename "$entry") is a valid desktop entry" desktop-file-validate "$entry"
done
# Debian's hardening flags as dpkg-buildflags gives them on Debian 12: fortify,
# stack protector, relro, bindnow (and PIE, the compiler's default). They
# include no control-flow protection, so that check is left out. Fortify
# leaves a trace only where the compiler knows a buffer's size: padagent has
# such calls, padhost and updfinish have none (hardening-check then finds
# "only unprotected functions"), so there it cannot be seen in the program.
hardened() { hardening-check --nocfprotection "$@"; }
check "padagent is built with the hardening flags" hardened "$root/usr/lib/padagent/padagent"
for program in "$root"/usr/bin/padhost "$root"/usr/lib/padagent/{updfinish,padagent-webgate}; do
  check "$(basename "$program") is built with the hardening flags (but fortify)" hardened --nofortify "$program"
done
contract=$root/usr/share/doc/padagent/window-messages.md
check "the installed contract names the installed padhost" grep -q "/usr/bin/padhost" "$contract"
check "the installed contract names no build tree" bash -c "! grep -q 'build/bin' '$contract'"
check "the console entry runs padagent --console" \
  grep -qx "Exec=/usr/lib/padagent/padagent-session --console" "$root/usr/share/applications/padagent-console.desktop"
check "a call on the session bus starts padagent by the session's launcher" \
  grep -qx "Exec=/usr/lib/padagent/padagent-session" "$root/usr/share/dbus-1/services/org.padagent.SigningPad1.service"
man_quiet() { local warnings; warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null) && [ -z "$warnings" ]; }
for page in "$root"/usr/share/man/man1/{padagent,padhost,updfinish,padagent-sandbox,vpadctl}.1.gz; do
  check "$(basename "$page") renders without warnings" man_quiet "$page"
done

echo "== the installed padagent's command line"
version=$(dpkg-deb -f "$deb" Version)
check "padagent --version names the package's version" \
  test "$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/padagent" --version)" = "padagent ${version%-*}"
wrong_argument_refused() {
  local status=0
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/padagent" --no-such-option >/dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ]
}
check "padagent refuses an unknown argument with status 2" wrong_argument_refused

echo "== one signature round trip with the installed programs"
home=$scratch/home
mkdir -p "$home" "$scratch/run"
chmod 700 "$scratch/run"
# The package's system settings file and no other: the user has none.
export HOME=$home XDG_RUNTIME_DIR=$scratch/run VIRTUALPAD_CONTROL=$scratch/pad.sock QT_QPA_PLATFORM=offscreen \
  XDG_CONFIG_DIRS=$root/etc/xdg
unset XDG_DATA_HOME XDG_CONFIG_HOME
# Stands in for the module that comes with the fingerprint reader; the package
# does not carry one.
cp "$fingerprint_module" "$root/usr/lib/padagent/"
autostart=$(sed -n 's/^Exec=//p' "$root/etc/xdg/autostart/padagent.desktop")
LD_PRELOAD=$virtualpad "$root$autostart" >"$scratch/padagent.log" 2>&1 &
agent=$!
pad() { "$vpadctl" -s "$VIRTUALPAD_CONTROL" "$@"; }
workdir=$home/.local/share/padagent/work
result=""
round_trip() {
  pad -r 15000 wait a9 15000 >/dev/null || return 1
  "$root/usr/bin/padhost" request 1 ";PKG" --workdir "$workdir" --timeout 30 >"$scratch/result" &
  local host=$!
  pad wait 81 10000 >/dev/null && pad sign >/dev/null && pad confirm >/dev/null || { kill "$host"; return 1; }
  wait "$host" || return 1
  result=$(cat "$scratch/result")
}
check "the installed padhost gets the signature from the installed padagent" round_trip
console_shown() {
  local command
  read -ra command <<<"$root$(sed -n 's/^Exec=//p' "$root/usr/share/applications/padagent-console.desktop")"
  timeout 10 "${command[@]}" >>"$scratch/console.log" 2>&1
}
check "the menu entry opens the running agent's console" console_shown
expected=$home/.local/share/padagent/PKG_sig.png
check "the signature lands beside the session's working folder" test "$result" = "$expected"
png_size() {
  python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-a-png")' "$1"
}
check "the signature is an 800x480 PNG" test "$(png_size "$expected" 2>/dev/null)" = "800 480"
check "the pad saw no protocol error" test "$(pad errors)" = "ok 0"
# Listening TCP sockets (state 0A) among the agent's open files.
listening_sockets() {
  local inodes
  inodes=$(find "/proc/$1/fd" -lname 'socket:*' -printf '%l\n' | tr -dc '0-9\n' | sort -u)
  [ -n "$inodes" ] || return 0
  awk 'FNR > 1 && $4 == "0A" {print $10}' "/proc/$1/net/tcp" "/proc/$1/net/tcp6" | grep -xF "$inodes" || true
}
check "with the package's settings alone the agent listens on nothing" test -z "$(listening_sockets "$agent")"
check "with the package's settings alone the web door stays shut" bash -c "! grep -q 'web door listening' '$scratch/padagent.log'"
kill -TERM "$agent"
status=0
wait "$agent" || status=$?
agent=""
check "padagent ends on SIGTERM with status 0" test "$status" -eq 0
check "padagent withdraws its window" test ! -e "$scratch/run/winmsg/padagent"

if [ "$failures" -ne 0 ]; then
  echo "== padagent's output"
  cat "$scratch/padagent.log"
  [ -f "$scratch/console.log" ] && cat "$scratch/console.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
