#!/usr/bin/env bash
# Installs the Debian packages that are missing for the README's entry points, and never
# removes one (scripts/install-packages.sh stops and names a conflict instead):
#     scripts/install-deps.sh [--simulate] run      building the recorder and running it as
#                                                   scripts/run.sh does, its private X server
#                                                   included (make run)
#     scripts/install-deps.sh [--simulate] suites   that, and what the suites, the benchmarks
#                                                   and the package need (make test, make
#                                                   bench, make package)
# The suites' sound server is the machine's own: PulseAudio where it is installed, else
# PipeWire with its pulse server and WirePlumber where PipeWire is; PulseAudio is installed
# only where neither is. --simulate says which, and what apt would install, and changes
# nothing. Recommended packages come along, as on the machines the suites were proven on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

simulate=()
if [ "${1:-}" = --simulate ]; then
    simulate=(--simulate)
    shift
fi

run=(
    build-essential cmake ninja-build pkg-config
    portaudio19-dev libsndfile1-dev libsqlite3-dev libpulse-dev qt6-base-dev
    alsa-utils
    xvfb dbus at-spi2-core python3-pyatspi xdotool x11-apps imagemagick fonts-dejavu-core
)
suites=(
    clang libclang-rt-14-dev clang-format libgtest-dev libgmock-dev libbenchmark-dev libgmp-dev
    libc6-dbg
    sox x11-utils util-linux lintian desktop-file-utils man-db
    pulseaudio-utils libasound2-plugins
)

# Installed, held or not ("ii", "hi").
installed() {
    dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^.i'
}

# pactl and paplay (pulseaudio-utils) and ALSA's pulse plugin (libasound2-plugins) speak to
# either server.
sound_server() {
    if installed pulseaudio; then
        server="PulseAudio (installed)"
        sound=(pulseaudio)
    elif installed pipewire; then
        server="PipeWire (installed), with its pulse server and WirePlumber"
        sound=(pipewire wireplumber pipewire-pulse)
    else
        server="PulseAudio (neither PulseAudio nor PipeWire is installed)"
        sound=(pulseaudio)
    fi
}

case "${1:-}" in
run)
    packages=("${run[@]}")
    ;;
suites)
    sound_server
    [ ${#simulate[@]} -eq 0 ] || echo "Sound server for the suites: $server"
    packages=("${run[@]}" "${suites[@]}" "${sound[@]}")
    ;;
*)
    echo "usage: install-deps.sh [--simulate] run|suites" >&2
    exit 2
    ;;
esac

"$here/install-packages.sh" "${simulate[@]}" "${packages[@]}"
