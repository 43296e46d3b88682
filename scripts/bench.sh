#!/usr/bin/env bash
# Builds the optimised configuration and runs every benchmark. Each benchmark prints its
# figures as "name: ratio R (ours X unit, limit Y unit)".
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
shopt -s nullglob
for bench in build/release/bench/bench_*; do
    [ -x "$bench" ] && [ -f "$bench" ] || continue
    echo "=== $(basename "$bench")"
    "$bench"
done
