#!/usr/bin/env bash
# The Debian package as a user gets it: builds it (scripts/package.sh), has lintian check
# it (any error or warning fails), validates its desktop entry and manual page, unpacks it
# with dpkg -x and runs the unpacked recorder through every end-to-end test and the desktop
# entry's window checks, each on a private X server.
# Needs the default build for the ALSA device tool of the end-to-end tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

alsa_tool=build/tests/support/pelto_alsa_devices
if [ ! -x "$alsa_tool" ]; then
    echo "check-package.sh: $alsa_tool is missing; build the default preset first" >&2
    exit 1
fi

step() { printf -- '--- %s\n' "$*"; }
fail() {
    echo "check-package.sh: $*" >&2
    exit 1
}

step "package"
deb=$(scripts/package.sh | tail -n 1)
echo "$deb"
# The name Debian's tools give it: package_version_architecture.deb.
named=build/$(dpkg-deb -f "$deb" Package)_$(dpkg-deb -f "$deb" Version)
named=${named}_$(dpkg --print-architecture).deb
[ "$deb" = "$named" ] || fail "the package is $deb, not $named"

step "lintian"
# lintian says on stderr when it runs as root; only its findings matter.
lintian --fail-on error,warning --display-info "$deb" \
    2> >(grep -v 'running with root privileges' >&2)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
usr=$scratch/root/usr

step "desktop-file-validate"
# It exits 0 on errors too; anything it prints is a finding.
findings=$(desktop-file-validate "$usr/share/applications/pelto.desktop" 2>&1)
[ -z "$findings" ] || fail "desktop-file-validate: $findings"

step "manual page"
# man as lintian runs it, and groff with every warning.
page=$usr/share/man/man1/pelto.1.gz
findings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$findings" ] || fail "man --warnings: $findings"
findings=$(zcat "$page" | groff -man -ww -z 2>&1)
[ -z "$findings" ] || fail "groff -ww: $findings"

step "the unpacked recorder: every end-to-end test and the desktop entry's window"
# Each test file runs its own private X server, so they run side by side, as many at once
# as ctest runs them; the output of each that fails is shown.
artifacts=build/package/artifacts
logs=$scratch/logs
mkdir -p "$logs"
run_test() {
    local log
    log=$logs/$(basename "$1" .py).log
    if /usr/bin/python3 "$1" --recorder "$usr/bin/pelto" --alsa-tool "$alsa_tool" \
        --artifacts "$artifacts" >"$log" 2>&1; then
        echo "passed: $1"
    else
        cat "$log"
        echo "FAILED: $1"
        touch "$log.failed"
    fi
}
for test in tests/e2e/*_test.py tests/package/desktop_entry_test.py; do
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    run_test "$test" &
done
wait
failed=("$logs"/*.failed)
[ ! -e "${failed[0]}" ] || fail "${#failed[@]} test file(s) failed on the unpacked recorder"

step "the package passed its checks: $deb"
