#!/usr/bin/env bash
# Installs the Debian packages the build, the recorder and the test suites need.
# Only what is missing is installed, so a second run costs nothing. Recommended packages
# come along, as on the machines the suites were proven on.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    portaudio19-dev libsndfile1-dev libsqlite3-dev qt6-base-dev
    libasound2-plugins alsa-utils sox pulseaudio pulseaudio-utils
    xvfb xdotool x11-apps x11-utils imagemagick at-spi2-core python3-pyatspi dbus
    util-linux lintian desktop-file-utils man-db
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
