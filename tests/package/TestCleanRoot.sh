#!/usr/bin/env bash
# Both packages in a clean Debian 12 root, with the real dpkg: padagent and
# padagent-devkit install, the integrator's CI example runs against the
# sandbox as an ordinary user, and purging both leaves the root as it was,
# file for file.
#
# The root is a minimal Debian 12 (mmdebstrap, minbase) with the packages'
# dependencies and python3-websockets, made once from the Debian mirror
# (about 90 s) and kept as a tarball in the build tree, named after what it
# holds. Each run unpacks it afresh. Everything runs in a mount and network
# namespace of its own: the root's mounts and its loopback go with it, and the
# sandbox's web door meets nothing of the machine's.
#
# TestCleanRoot.sh BUILD_DIR
set -euo pipefail
build=$1
mirror=${PAD_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${PAD_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: a root of its own needs root (chroot, namespaces, dpkg)"
  exit 77
fi

scratch=$(mktemp -d)
root=$scratch/root
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=SCRIPTDIR/../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

echo "== building the packages"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"; exit 1; }
agent_deb=$(echo "$scratch"/out/padagent_*.deb)
kit_deb=$(echo "$scratch"/out/padagent-devkit_*.deb)

# What the packages need from Debian, names only: the mirror has the versions.
dependencies() {
  for deb in "$agent_deb" "$kit_deb"; do
    dpkg-deb -f "$deb" Depends | tr ',' '\n'
  done | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | grep -v -e '^$' -e '^padagent$' | sort -u | paste -sd,
}
included="$(dependencies),python3-websockets"
sources=("deb $mirror bookworm main" "deb $mirror bookworm-updates main" "deb $security_mirror bookworm-security main")
base=$build/tests/package/clean-root-$(echo "$included ${sources[*]}" | sha1sum | cut -c1-12).tar
if [ ! -f "$base" ]; then
  echo "== making a clean Debian 12 root with $included"
  mkdir -p "$(dirname "$base")"
  # Written under another name until it is whole.
  mmdebstrap --variant=minbase --format=tar --include="$included" bookworm "$scratch/root.tar" "${sources[@]}" \
    </dev/null >"$scratch/mmdebstrap.log" 2>&1 || { tail -30 "$scratch/mmdebstrap.log"; exit 1; }
  mv "$scratch/root.tar" "$base.partial"
  mv "$base.partial" "$base"
fi
mkdir "$root"
tar -xf "$base" -C "$root"
echo "unpacked $(basename "$base")"

# Runs a command in the root, in namespaces that end with it.
in_root() {
  unshare --mount --net --fork --kill-child -- bash -c '
    root=$1; shift
    ip link set lo up
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"' in_root "$root" "$@"
}
# Every file of the root, one line each: its path, kind, owner, mode, and the
# target of a link or the checksum of a file. The kernel's file systems are
# mounted only inside the namespace.
snapshot() {
  local pruned=(\( -path ./proc -o -path ./dev -o -path ./sys \) -prune -o)
  (
    cd "$root"
    find . -xdev "${pruned[@]}" -printf '%p\t%y %U:%G %m %l\n'
    find . -xdev "${pruned[@]}" -type f -print0 | xargs -0 md5sum | sed 's/^\([0-9a-f]*\)  \(.*\)$/\2\tmd5 \1/'
  ) | sort
}
# dpkg's log and its copy of the status before the last change, and nothing
# else: the status itself is back as it was once both are purged.
without_dpkg_records() {
  grep -Pv '^\./var/(log/dpkg\.log|lib/dpkg/status-old)\t' || true
}

in_root useradd --create-home --user-group --shell /bin/bash ci
snapshot | without_dpkg_records >"$scratch/before"
cp "$agent_deb" "$kit_deb" "$root/tmp/"

echo "== installing both packages with dpkg"
installed() {
  in_root dpkg -i "/tmp/$(basename "$agent_deb")" "/tmp/$(basename "$kit_deb")" >"$scratch/dpkg-install.log" 2>&1
}
check "dpkg installs padagent and padagent-devkit" installed || cat "$scratch/dpkg-install.log"
rm "$root/tmp/$(basename "$agent_deb")" "$root/tmp/$(basename "$kit_deb")"
both_installed() {
  [ "$(in_root dpkg-query -W -f '${Package} ${Status}\n' padagent padagent-devkit)" = "padagent install ok installed
padagent-devkit install ok installed" ]
}
check "both are installed and configured" both_installed

echo "== the CI example against the sandbox, as an ordinary user"
ci_example() {
  in_root setpriv --reuid=ci --regid=ci --init-groups \
    env HOME=/home/ci USER=ci bash /usr/share/doc/padagent-devkit/examples/ci/sign-in-ci.sh >"$scratch/ci.log" 2>&1
}
check "the installed CI example passes" ci_example
grep -E '^(==|/tmp/.*PNG with ink|signatures)' "$scratch/ci.log" || true

echo "== purging both"
purged() { in_root dpkg --purge padagent-devkit padagent >"$scratch/dpkg-purge.log" 2>&1; }
check "dpkg purges padagent-devkit and padagent" purged
check "dpkg knows neither any more" bash -c "! grep -q '^Package: padagent' '$root/var/lib/dpkg/status'"
snapshot | without_dpkg_records >"$scratch/after"
check "the root is as it was before, file for file" diff "$scratch/before" "$scratch/after"

if [ "$failures" -ne 0 ]; then
  for log in dpkg-install dpkg-purge ci; do
    echo "== $log"
    cat "$scratch/$log.log" 2>/dev/null || true
  done
  echo "$failures check(s) failed"
  exit 1
fi
echo "clean root checks passed"
