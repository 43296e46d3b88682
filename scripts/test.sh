#!/usr/bin/env bash
# Builds every configuration and runs every suite: the plain build (all suites), the
# Debian package and its checks, the AddressSanitizer+UBSan build (unit, gui,
# integration), the ThreadSanitizer build (engine) and the fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

step "build: default"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
step "suites: default"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

step "package: lintian, desktop entry, manual page, the unpacked recorder"
scripts/check-package.sh

step "build: asan"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
step "suites: asan (unit, gui, integration)"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j "$jobs" \
    -L 'unit|gui|integration' --timeout 900

step "build: tsan (engine)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
step "suites: tsan (engine)"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900

if [ -x scripts/fuzz.sh ]; then
    step "fuzz"
    scripts/fuzz.sh
fi

step "all suites passed"
