#!/usr/bin/env bash
# Starts the recorder as a host does: four parameters, the third the WAV file that
# "Save & Go" writes, here take.wav in the current folder.
# - Without a sound card, the audio library gets ALSA virtual devices in run/: a test tone
#   as the capture device, a sink that keeps what is played in run/OUT.raw.
# - With a display, the recorder runs on it until the user closes it.
# - Without one, it runs on a private X server through the scripted session of the
#   end-to-end test (2 s in stereo, "Save & Go"), which prints where the WAV file and a
#   screenshot of the window are.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
recorder=$root/build/pelto
tool=$root/build/tests/support/pelto_alsa_devices
run=$root/run
take=$PWD/take.wav
params=(host sample "$take" 1)

for program in "$recorder" "$tool"; do
    if [ ! -x "$program" ]; then
        echo "run.sh: $program is missing; build first (make build)" >&2
        exit 1
    fi
done

has_sound_card() {
    grep -qs '^ *[0-9]' /proc/asound/cards || aplay -l 2>/dev/null | grep -q '^card '
}

if ! has_sound_card; then
    # ALSA_CONFIG_PATH is split at blanks, so the devices go to a folder of this user's
    # in /tmp when the run folder's path holds one.
    devices=$run/alsa
    case "$devices" in *[[:space:]]*) devices=/tmp/pelto-alsa-$(id -u) ;; esac
    mkdir -p "$devices"
    "$tool" signal sines 2 $((44100 * 60)) "$devices/tone.raw" 440
    ALSA_CONFIG_PATH=$("$tool" config "$devices" source "$devices/tone.raw")
    export ALSA_CONFIG_PATH
    echo "No sound card: recording from ALSA virtual devices in ${devices#"$PWD"/} (a 60 s test tone, 440 Hz left, 880 Hz right)."
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    started=$(mktemp)
    "$recorder" "${params[@]}"
    if [ "$take" -nt "$started" ]; then echo "The take: $take"; fi
    rm -f "$started"
    exit 0
fi

mkdir -p "$run"
exec /usr/bin/python3 "$root/tests/e2e/session.py" --recorder "$recorder" \
    --config "$run/config" --screenshot "$run/recorder.png" --log "$run/recorder.log" \
    -- "${params[@]}"
