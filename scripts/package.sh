#!/usr/bin/env bash
# Builds the Debian package: the recorder optimised and hardened (the package preset,
# which builds nothing else), packed by CPack's DEB generator into
# build/pelto_<version>_<arch>.deb. Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/pelto_*.deb
cpack --config build/package/CPackConfig.cmake -B build/package/cpack \
    -D CPACK_OUTPUT_FILE_PREFIX="$root/build" >/dev/null
packages=(build/pelto_*.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
    echo "package.sh: CPack wrote no build/pelto_*.deb" >&2
    exit 1
fi
echo "${packages[0]}"
