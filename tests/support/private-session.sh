#!/usr/bin/env bash
# Runs a suite in a session of its own: an empty runtime folder, made for this run and
# removed after, and none of the caller's variables that point a sound client or server at a
# server, configuration or plugins (the user's desktop session's, which a suite must neither
# reach nor disturb). The X display goes too, since a pulse client also finds a server
# there. A suite that needs a sound server starts one of its own and names it itself; no
# pulse client here starts one on its own.
#     private-session.sh COMMAND [ARGUMENT...]
set -euo pipefail

runtime=$(mktemp -d "${TMPDIR:-/tmp}/pelto-session-XXXXXX")
trap 'rm -rf "$runtime"' EXIT
while read -r name; do
    unset "$name"
done < <(compgen -e | grep -E '^(PULSE|PIPEWIRE|WIREPLUMBER|SPA|JACK)_' || true)
unset DISPLAY WAYLAND_DISPLAY
printf 'autospawn = no\n' >"$runtime/client.conf"
export XDG_RUNTIME_DIR=$runtime/run PULSE_CLIENTCONFIG=$runtime/client.conf
mkdir -m 700 "$XDG_RUNTIME_DIR"
status=0
"$@" || status=$?
exit "$status"
