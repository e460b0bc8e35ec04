#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# Only what is missing is installed, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5websockets5-dev
  libhidapi-dev libhidapi-hidraw0 libudev-dev
  libminizip-dev zlib1g-dev libpng-dev
  libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  zip unzip python3 strace
  dbus python3-dbus python3-gi libglib2.0-bin
  systemd
  chromium chromium-driver python3-selenium
  xvfb xauth xdotool x11-utils libx11-dev libxtst-dev
  fonts-wqy-zenhei
  dpkg-dev fakeroot lintian desktop-file-utils man-db devscripts
  mmdebstrap iproute2 python3-websockets
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# minizip for the Windows build under Wine: Debian's own source package of the
# version the Linux build uses, unpacked where cmake/WindowsLibraries.cmake
# looks for it. The deb-src list exists for this one download only: apt's
# lists, caches and sources of the machine stay as they are.
minizip_version="$(dpkg-query -W -f='${Version}' libminizip-dev)"
minizip_folder="/usr/local/src/debian-minizip/$minizip_version"
if [ ! -f "$minizip_folder/.unpacked" ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial" "$work/parts" "$work/source"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/minizip.list"
  # apt downloads as its own user _apt.
  chmod 755 "$work"
  id _apt >/dev/null 2>&1 && $sudo_cmd chown -R _apt "$work/lists" "$work/source"
  apt_options=(-qq -o Dir::Etc::SourceList="$work/minizip.list" -o Dir::Etc::SourceParts="$work/parts"
    -o Dir::State::Lists="$work/lists")
  echo "Fetching the source of minizip $minizip_version"
  $sudo_cmd apt-get "${apt_options[@]}" update
  (cd "$work/source" && $sudo_cmd apt-get "${apt_options[@]}" source "minizip=$minizip_version" >/dev/null)
  $sudo_cmd rm -rf "$minizip_folder"
  $sudo_cmd mkdir -p "$minizip_folder"
  $sudo_cmd cp -a "$work"/source/minizip-*/. "$minizip_folder/"
  $sudo_cmd touch "$minizip_folder/.unpacked"
fi
