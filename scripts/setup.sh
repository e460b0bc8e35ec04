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
  systemd
  chromium chromium-driver python3-selenium
  xvfb xauth xdotool x11-utils libx11-dev
  fonts-wqy-zenhei
  dpkg-dev fakeroot lintian desktop-file-utils man-db devscripts
  mmdebstrap iproute2 python3-websockets
  g++-mingw-w64-x86-64-posix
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
