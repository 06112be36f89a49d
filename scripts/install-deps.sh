#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Quick when everything is present: apt is only asked when a package is missing.
# With --fuzz, also the compiler and runtime that the fuzzing build needs
# (scripts/fuzz.sh); building and testing the program never need them.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  qt6-multimedia-dev qt6-svg-dev qt6-qpa-plugins qt6-image-formats-plugins
  libqt6svg6 libgl-dev libopengl-dev libglx-dev libxkbcommon-dev
  libcpp-httplib-dev libsodium-dev libqt6sql6-sqlite libgmime-3.0-dev
  xvfb xauth fonts-dejavu-core
  wrk curl openssl
  dpkg-dev desktop-file-utils appstream dbus-daemon
)

if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this script as root once to install them." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
