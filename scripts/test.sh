#!/usr/bin/env bash
# Builds every configuration and runs every suite: the plain build (all suites), the
# Debian package and its checks, the AddressSanitizer+UBSan build (unit, gui,
# integration), the ThreadSanitizer build (engine) and the fuzz run. A run of suites in
# which no test matches fails, and the summary counts and names the tests that skipped.
# PELTO_JOBS sets how many processes the builds and suites use (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${PELTO_JOBS:-$(nproc)}
export PELTO_JOBS=$jobs

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT

step() { printf '\n=== %s\n' "$*"; }

# suites NAME CTEST-OPTION...: one ctest run, each test program writing its report under
# NAME for the summary of skipped tests.
suites() {
    local name=$1
    shift
    GTEST_OUTPUT="xml:$reports/$name/" ctest --output-on-failure --no-tests=error -j "$jobs" "$@"
}

# The skipped tests of the reports, one line each: "RUN: Suite.Test".
skipped_tests() {
    local report
    for report in "$reports"/*/*.xml; do
        [ -f "$report" ] || continue
        sed -n 's/.*<testcase name="\([^"]*\)".*result="skipped".*classname="\([^"]*\)".*/\2.\1/p' \
            "$report" | sed "s|^|$(basename "$(dirname "$report")"): |"
    done
}

step "build: default"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
step "suites: default"
suites default --test-dir build --timeout 600

step "package: lintian, desktop entry, manual page, the unpacked recorder"
# Its end-to-end tests away from the caller's sound server, as ctest runs the suites.
tests/support/private-session.sh scripts/check-package.sh

step "build: asan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
step "suites: asan (unit, gui, integration)"
ASAN_OPTIONS=detect_leaks=1 suites asan --test-dir build/asan -L 'unit|gui|integration' \
    --timeout 900

step "build: tsan (engine)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
step "suites: tsan (engine)"
TSAN_OPTIONS=halt_on_error=1 suites tsan --test-dir build/tsan --timeout 900

step "fuzz"
bash scripts/fuzz.sh

step "all suites passed"
skipped=$(skipped_tests)
if [ -z "$skipped" ]; then
    echo "skipped: none"
else
    echo "skipped: $(wc -l <<<"$skipped")"
    echo "$skipped"
fi
