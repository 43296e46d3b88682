#!/usr/bin/env bash
# scripts/install-deps.sh and scripts/install-packages.sh on simulated machines: the dpkg
# state apt says a machine would have after the operations of its row (a PipeWire desktop:
# Debian's pipewire-audio, no PulseAudio), made from this machine's with apt's simulation
# and handed to dpkg and apt through DPKG_ADMINDIR and APT_CONFIG. The installer picks the
# machine's sound server and would remove nothing; asked for the server that conflicts with
# the machine's own, it names the conflict and refuses, also where apt purges what it removes
# and where its words are translated; a held package counts as installed; the suites bring
# the loader's symbols and GMP. A user who is not root is told what to do where sudo is
# missing, and sudo is handed apt's front end; a failed apt-get update is told. apt only
# simulates: nothing is installed. Skipped (77) where apt knows no version of pipewire-audio
# (apt-get update).
#     install_deps_test.sh SOURCE_FOLDER
set -uo pipefail
scripts=$1/scripts
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if LC_ALL=C apt-cache policy pipewire-audio pulseaudio | grep -q 'Candidate: (none)' ||
    [ "$(apt-cache policy pipewire-audio pulseaudio | grep -c 'Candidate:')" -ne 2 ]; then
    echo "SKIP: apt knows no version of pipewire-audio or pulseaudio"
    exit 77
fi

# machine NAME OPERATION...: a dpkg folder and an apt configuration in $scratch/NAME, with
# this machine's state changed by each operation ("install P..." or "remove P...") in turn as
# apt's simulation says: what it would remove or replace goes, what it would add comes.
machine() {
    local folder=$scratch/$1 operation plan added removed
    shift
    mkdir -p "$folder/info"
    cp /var/lib/dpkg/status "$folder/status"
    [ ! -f /var/lib/dpkg/arch ] || cp /var/lib/dpkg/arch "$folder/arch"
    # No cache files: apt keeps the one it builds from this state in memory.
    printf '%s\n' "Dir::State::status \"$folder/status\";" 'Dir::Cache::pkgcache "";' \
        'Dir::Cache::srcpkgcache "";' >"$folder/apt.conf"
    for operation in "$@"; do
        # shellcheck disable=SC2086 # the operation is words
        plan=$(APT_CONFIG=$folder/apt.conf LC_ALL=C apt-get -s -q $operation) || return 1
        added=$(awk '$1 == "Inst" { print $2 }' <<<"$plan")
        removed=$(awk '$1 == "Remv" || $1 == "Purg" { print $2 }' <<<"$plan")
        awk -v drop=" $(echo $added $removed) " 'BEGIN { RS = ""; ORS = "\n\n" }
            { name = $2 } index(drop, " " name " ") == 0' "$folder/status" >"$folder/new"
        if [ -n "$added" ]; then
            # shellcheck disable=SC2086 # the names are words
            APT_CONFIG=$folder/apt.conf apt-cache show --no-all-versions $added |
                sed -E '/^Package:/a Status: install ok installed' |
                sed -E '/^(Filename|Size|MD5sum|SHA1|SHA256|SHA512|Description-md5|Tag):/d' \
                    >>"$folder/new"
        fi
        mv "$folder/new" "$folder/status"
    done
}
machine pipewire_desktop "install pipewire-audio" "remove pulseaudio-utils libasound2-plugins" ||
    exit 1
machine pulseaudio_desktop "install pulseaudio" || exit 1
machine no_sound_server "remove pulseaudio pipewire" || exit 1
# Without the loader's symbols, which the leak suppressions of the sanitizer suites match.
machine no_debug_symbols "remove libc6-dbg" || exit 1
# Without GMP, whose rational arithmetic the edit suites' model computes in.
machine no_rationals "remove libgmp-dev" || exit 1
# like OLD NEW SETTING...: the machine NEW, OLD's packages with the apt settings added.
like() {
    local old=$scratch/$1 new=$scratch/$2
    shift 2
    cp -r "$old" "$new"
    sed -i "s|$old/|$new/|" "$new/apt.conf"
    printf '%s\n' "$@" >>"$new/apt.conf"
}
# apt set to purge what it removes: its plan says "Purg", not "Remv".
like pipewire_desktop purging_pipewire_desktop 'APT::Get::Purge "true";'
# PulseAudio held at its version ("hi").
like pulseaudio_desktop held_pulseaudio
awk 'BEGIN { RS = ""; ORS = "\n\n" }
    $2 == "pulseaudio" { sub(/Status: install/, "Status: hold") } 1' \
    "$scratch/pulseaudio_desktop/status" >"$scratch/held_pulseaudio/status"
# A user who is not root (a program named id says so), on a machine without sudo (the only
# programs on its PATH are those the installer runs before it needs root) and on one with
# a sudo that resets the environment, as Debian's does, and tells what it would run, with
# the value of DEBIAN_FRONTEND it would run it with, instead of running it.
mkdir -p "$scratch/user/bin" "$scratch/sudo_user/bin"
printf '#!/bin/sh\necho 1000\n' >"$scratch/user/bin/id"
cp "$scratch/user/bin/id" "$scratch/sudo_user/bin/id"
for program in bash dpkg-query awk grep; do
    ln -s "$(command -v "$program")" "$scratch/user/bin/$program"
done
cat >"$scratch/sudo_user/bin/sudo" <<'SUDO'
#!/usr/bin/env bash
unset DEBIAN_FRONTEND
while [[ $1 == *=* ]]; do export "${1?}"; shift; done
echo "sudo would run $* with DEBIAN_FRONTEND=${DEBIAN_FRONTEND-}"
SUDO
chmod +x "$scratch/user/bin/id" "$scratch/sudo_user/bin/id" "$scratch/sudo_user/bin/sudo"
# A root user whose apt-get cannot reach the package lists: its update fails as apt's does
# (status 100), and any other call is a fault of the installer.
mkdir -p "$scratch/offline/bin"
cat >"$scratch/offline/bin/apt-get" <<'APT'
#!/bin/sh
if [ "$1" = update ]; then
    echo "E: Failed to fetch the package lists" >&2
    exit 100
fi
echo "apt-get $* was run after a failed update"
exit 0
APT
printf '#!/bin/sh\necho 0\n' >"$scratch/offline/bin/id"
chmod +x "$scratch/offline/bin/apt-get" "$scratch/offline/bin/id"
# The states are as meant.
for check in "pipewire_desktop pipewire-alsa ii" "pipewire_desktop pulseaudio -" \
    "pulseaudio_desktop pulseaudio ii" "no_sound_server pulseaudio -" \
    "no_sound_server pipewire -" "held_pulseaudio pulseaudio hi"; do
    read -r name package want <<<"$check"
    got=$(DPKG_ADMINDIR=$scratch/$name dpkg-query -W -f='${db:Status-Abbrev}' "$package" \
        2>/dev/null | cut -c1-2)
    [ "$got" = ii ] || [ "$got" = hi ] || got=-
    if [ "$got" != "$want" ]; then
        echo "FAIL: the simulated $name has $package as '$got', not '$want'"
        exit 1
    fi
done

state() { dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' | LC_ALL=C sort; }
before=$(state)
failed=0
# row NAME MACHINE STATUS LINE [VARIABLE=VALUE...] COMMAND...: the command, run on the
# simulated machine with those variables set, ends with STATUS and writes LINE (an extended
# regular expression for a whole line).
row() {
    local name=$1 machine=$2 status=$3 line=$4 settings=() output got
    shift 4
    while [[ $1 == *=* ]]; do
        settings+=("$1")
        shift
    done
    output=$(env DPKG_ADMINDIR="$scratch/$machine" APT_CONFIG="$scratch/$machine/apt.conf" \
        "${settings[@]}" "$scripts/$1" "${@:2}" 2>&1 </dev/null)
    got=$?
    if [ "$got" != "$status" ] || ! grep -qxE -- "$line" <<<"$output"; then
        echo "FAIL: $name: exit status $got (expected $status), output:"
        echo "$output"
        echo "--- expected a line: $line"
        failed=1
    fi
}
row pipewire_desktop_suites_use_pipewire pipewire_desktop 0 \
    'Sound server for the suites: PipeWire \(installed\), with its pulse server and WirePlumber' \
    install-deps.sh --simulate suites
row pipewire_desktop_suites_add_only_the_pulse_clients pipewire_desktop 0 \
    'Would install: pulseaudio-utils libasound2-plugins; .*' install-deps.sh --simulate suites
row pipewire_desktop_run_removes_nothing pipewire_desktop 0 \
    '(Nothing to install|Would install): .*' install-deps.sh --simulate run
row pulseaudio_desktop_suites_use_pulseaudio pulseaudio_desktop 0 \
    'Sound server for the suites: PulseAudio \(installed\)' install-deps.sh --simulate suites
row no_sound_server_suites_get_pulseaudio no_sound_server 0 \
    'Sound server for the suites: PulseAudio \(neither PulseAudio nor PipeWire is installed\)' \
    install-deps.sh --simulate suites
row no_sound_server_installs_pulseaudio no_sound_server 0 \
    'Would install: (.* )?pulseaudio; .*' install-deps.sh --simulate suites
row suites_install_the_loaders_symbols no_debug_symbols 0 \
    'Would install: (.* )?libc6-dbg( .*)?; .*' install-deps.sh --simulate suites
row suites_install_the_rational_arithmetic no_rationals 0 \
    'Would install: (.* )?libgmp-dev( .*)?; .*' install-deps.sh --simulate suites
row pulseaudio_on_pipewire_is_refused pipewire_desktop 1 \
    'install-packages.sh: apt would remove (.* )?pipewire-alsa( .*)? to install pulseaudio\.' \
    install-packages.sh --simulate pulseaudio
row pulseaudio_on_pipewire_names_the_conflict pipewire_desktop 1 \
    '    pipewire-alsa conflicts with pulseaudio' install-packages.sh --simulate pulseaudio
row pipewire_alsa_on_pulseaudio_is_refused pulseaudio_desktop 1 \
    'install-packages.sh: apt would remove pulseaudio to install pipewire-alsa\.' \
    install-packages.sh --simulate pipewire-alsa
row pipewire_alsa_on_pulseaudio_names_the_conflict pulseaudio_desktop 1 \
    '    pipewire-alsa conflicts with pulseaudio' install-packages.sh --simulate pipewire-alsa
row pulseaudio_on_a_purging_pipewire_is_refused purging_pipewire_desktop 1 \
    'install-packages.sh: apt would remove (.* )?pipewire-alsa( .*)? to install pulseaudio\.' \
    install-packages.sh --simulate pulseaudio
row pulseaudio_on_a_purging_pipewire_names_the_conflict purging_pipewire_desktop 1 \
    '    pipewire-alsa conflicts with pulseaudio' install-packages.sh --simulate pulseaudio
row the_conflict_named_in_a_translated_environment pulseaudio_desktop 1 \
    '    pipewire-alsa conflicts with pulseaudio' LANGUAGE=de LANG=C.UTF-8 \
    install-packages.sh --simulate pipewire-alsa
row a_held_package_is_installed held_pulseaudio 0 \
    'Nothing to install: all 2 packages are installed\.' \
    install-packages.sh --simulate pulseaudio coreutils
row a_held_sound_server_is_the_machines held_pulseaudio 0 \
    'Sound server for the suites: PulseAudio \(installed\)' install-deps.sh --simulate suites
row without_sudo_a_user_is_told_what_to_do pulseaudio_desktop 1 \
    'install-packages.sh: installing pelto-no-such-package needs root, and sudo is not '\
'installed: run this as root, or as root install sudo and add this user to the group sudo\.' \
    PATH="$scratch/user/bin" install-packages.sh pelto-no-such-package
row sudo_is_handed_the_noninteractive_frontend pulseaudio_desktop 0 \
    'sudo would run apt-get install -y -qq --no-remove hello with DEBIAN_FRONTEND=noninteractive' \
    PATH="$scratch/sudo_user/bin:$PATH" install-packages.sh hello
row a_failed_update_installs_nothing pulseaudio_desktop 1 \
    'install-packages.sh: apt-get update failed; nothing was installed\.' \
    PATH="$scratch/offline/bin:$PATH" install-packages.sh pelto-no-such-package
row a_refusal_says_nothing_changed pulseaudio_desktop 1 \
    'Nothing was installed or removed: this script never removes a package\. Settle the' \
    install-packages.sh --simulate pipewire-alsa
row all_installed pulseaudio_desktop 0 \
    'Nothing to install: all 2 packages are installed\.' \
    install-packages.sh --simulate dpkg coreutils
row an_unknown_package pulseaudio_desktop 1 \
    'install-packages.sh: apt cannot install pelto-no-such-package; nothing was installed\.' \
    install-packages.sh --simulate pelto-no-such-package
row no_package pulseaudio_desktop 2 \
    'usage: install-packages.sh \[--simulate\] PACKAGE\.\.\.' install-packages.sh --simulate
row no_entry_point pulseaudio_desktop 2 \
    'usage: install-deps.sh \[--simulate\] run\|suites' install-deps.sh --simulate

if [ "$(state)" != "$before" ]; then
    echo "FAIL: the installed packages changed"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "every row passed on the simulated machines"
exit "$failed"
