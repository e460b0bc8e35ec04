#!/usr/bin/env bash
# Runs .ci/run as CI runs it, as root, but in a clean Debian 12 root instead
# of on this machine: nothing installed here reaches it, so a missing install
# step, or a package or setting only this machine has, fails here first.
#
# ci-clean-root.sh [CHECKOUT [SHARED]]
#
# CHECKOUT (default: the checkout this script is in) is cloned into the root,
# its committed state only, as CI clones main; SHARED (default: the folder
# shared/ beside CHECKOUT, when there is one) is copied beside the clone
# without write bits. The root is Debian 12 minbase (mmdebstrap), made once
# from the Debian mirror and kept as a tarball in the cache folder
# (PAD_CLEAN_ROOT_CACHE, default /var/cache/padagent-ci), named after a hash
# of what it holds; each run unpacks it afresh in PAD_CLEAN_ROOT_SCRATCH
# (default /var/tmp) and removes it at the end. .ci/run installs everything
# else itself, so a run builds everything again: count on 30 to 40 minutes.
#
# The run has mount and PID namespaces of its own (every process it started
# ends with it) and shares the machine's network, which apt needs.
set -euo pipefail
mirror=${PAD_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${PAD_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
cache=${PAD_CLEAN_ROOT_CACHE:-/var/cache/padagent-ci}

if [ "$(id -u)" -ne 0 ]; then
  echo "ci-clean-root.sh: a root of its own needs root (chroot, namespaces)" >&2
  exit 2
fi
checkout=$(cd "${1:-$(dirname "$0")/..}" && pwd)
shared=${2:-$checkout/../shared}
git -C "$checkout" rev-parse --verify -q HEAD >/dev/null || {
  echo "ci-clean-root.sh: $checkout is no git checkout with a commit" >&2
  exit 2
}

if ! command -v mmdebstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
fi

sources=("deb $mirror bookworm main" "deb $mirror bookworm-updates main" "deb $security_mirror bookworm-security main")
# What the root holds, and so its name: a change to any of it makes a new one.
recipe="bookworm minbase ${sources[*]}"
base=$cache/root-$(echo "$recipe" | sha1sum | cut -c1-12).tar
if [ ! -f "$base" ]; then
  echo "== making a clean Debian 12 root ($recipe)"
  mkdir -p "$cache"
  # Written under another name until it is whole.
  mmdebstrap --variant=minbase --format=tar bookworm "$base.partial" "${sources[@]}" </dev/null
  mv "$base.partial" "$base"
fi

scratch=$(mktemp -d "${PAD_CLEAN_ROOT_SCRATCH:-/var/tmp}/padagent-ci.XXXXXXXX")
run=""
# A run stopped on the way takes every process of its namespaces with it
# (unshare's --kill-child) before its root goes.
finish() {
  [ -z "$run" ] || kill -KILL "$run" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP
root=$scratch/root
mkdir "$root"
tar -xf "$base" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/ci"
git clone --quiet --no-hardlinks "$checkout" "$root/ci/main"
if [ -d "$shared" ]; then
  cp -a "$shared" "$root/ci/shared"
  chmod -R a-w "$root/ci/shared"
fi
echo "== .ci/run of $(git -C "$root/ci/main" log -1 --format='%h %s') in $root"

# The namespaces' first process stays a shell, which reaps whatever is
# orphaned inside, so that a test waiting for a process to go sees it go.
start=$SECONDS
status=0
# The root a mount of its own, so that namespaces made inside it (the
# package test's) can change its propagation.
unshare --mount --pid --fork --kill-child -- bash -c '
  root=$1
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
  mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root CI=true LANG=C.UTF-8 bash -c "cd /ci/main && bash .ci/run" </dev/null
  exit $?
' ci-clean-root "$root" &
run=$!
wait "$run" || status=$?
run=""
echo "== .ci/run in the clean root ended with status $status after $(((SECONDS - start) / 60)) min"
exit "$status"
