#!/usr/bin/env bash
# Installs those of the Debian packages named that are missing, and never removes one: where
# apt could install them only by removing another package (a conflict), it names the packages
# apt would remove and the conflicts that make it, and stops with nothing changed. Only what
# is missing goes to apt, so when all is there a run is one dpkg query.
#     scripts/install-packages.sh [--simulate] PACKAGE...
# --simulate asks apt what it would do and changes nothing (no root needed; the package
# lists are those of the last apt-get update).
# Exit status: 0 when every package is installed (or would be), 1 when apt refuses or would
# remove a package, 2 for a wrong call.
set -euo pipefail

simulate=false
if [ "${1:-}" = --simulate ]; then
    simulate=true
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: install-packages.sh [--simulate] PACKAGE..." >&2
    exit 2
fi

# Installed is dpkg's second status letter, whatever the first (held: "hi"); a package dpkg
# does not know counts as missing.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "$@" 2>/dev/null |
    awk 'substr($1, 2, 1) == "i" { print $2 }' || true)
missing=()
for package in "$@"; do
    grep -qxF -- "$package" <<<"$installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
    $simulate && echo "Nothing to install: all $# packages are installed."
    exit 0
fi

# As root, or through sudo, which passes on only the variables named on its command line.
as_root=(env)
if ! $simulate && [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-packages.sh: installing ${missing[*]} needs root, and sudo is not" \
            "installed: run this as root, or as root install sudo and add this user to the" \
            "group sudo." >&2
        exit 1
    fi
    as_root=(sudo)
fi
if ! $simulate && ! "${as_root[@]}" apt-get update -qq; then
    echo "install-packages.sh: apt-get update failed; nothing was installed." >&2
    exit 1
fi

# apt's plan first: a simulation removes nothing, and it lists what a real run would remove
# ("Remv", or "Purg" where apt is set to purge) where apt's own refusal (--no-remove) names
# nothing but the fact.
if ! plan=$(LC_ALL=C apt-get install -s -q "${missing[@]}" 2>&1); then
    # The conflicts apt names ("pipewire-alsa : Conflicts: pulseaudio ...") and its errors.
    sed -n -e '/unmet dependencies:/,$p' -e '/^[EW]:/p' <<<"$plan" | awk '!seen[$0]++' >&2
    echo "install-packages.sh: apt cannot install ${missing[*]}; nothing was installed." >&2
    exit 1
fi
mapfile -t removed < <(awk '$1 == "Remv" || $1 == "Purg" { print $2 }' <<<"$plan")
mapfile -t added < <(awk '$1 == "Inst" { print $2 }' <<<"$plan")

if [ ${#removed[@]} -gt 0 ]; then
    {
        echo "install-packages.sh: apt would remove ${removed[*]} to install ${missing[*]}."
        # The conflicts between a package apt would add and one it would remove, whichever
        # of the two declares it, in apt's untranslated words.
        LC_ALL=C apt-cache depends --no-pre-depends --no-depends --no-recommends --no-suggests \
            --no-enhances --no-replaces "${added[@]}" "${removed[@]}" 2>/dev/null |
            awk -v added="${added[*]}" -v removed="${removed[*]}" '
                BEGIN {
                    split(added, list, " "); for (i in list) side[list[i]] = "added"
                    split(removed, list, " "); for (i in list) side[list[i]] = "removed"
                }
                /^[^ ]/ { package = $1; next }
                $1 ~ /^\|?(Conflicts|Breaks):$/ {
                    other = $2; gsub(/[<>]/, "", other)
                    if (side[package] != "" && side[other] != "" &&
                        side[package] != side[other] && !seen[package, other]++)
                        printf "    %s %s %s\n", package,
                            ($1 ~ /Breaks/ ? "breaks" : "conflicts with"), other
                }'
        echo "Nothing was installed or removed: this script never removes a package. Settle the"
        echo "conflict by hand if the change is wanted, then run it again."
    } >&2
    exit 1
fi

if $simulate; then
    echo "Would install: ${missing[*]}; apt's plan adds ${#added[@]} package(s) in all."
    exit 0
fi
echo "Installing: ${missing[*]}"
# --no-remove as well, in case the package lists changed since the plan.
if ! "${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-remove \
    "${missing[@]}"; then
    echo "install-packages.sh: apt refused to install ${missing[*]}; no package was removed." >&2
    exit 1
fi
