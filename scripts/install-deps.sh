#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, and any named as arguments,
# when any is missing.
# Usage: scripts/install-deps.sh [PACKAGE]...
set -euo pipefail

packages=(
    cmake g++ make git
    qt6-base-dev qt6-serialport-dev libgl-dev libqt6svg6
    libssl-dev libgtest-dev libbenchmark-dev
    clang-format xvfb xauth
    groff-base
    ser2net
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
