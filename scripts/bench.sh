#!/usr/bin/env bash
# Builds the optimised configuration and runs every benchmark. Each benchmark prints its
# figures as "name: ratio R (ours X unit, limit Y unit)". Fails when a benchmark fails, and
# when none was found to run. PELTO_JOBS sets how many processes the build uses.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release -j "${PELTO_JOBS:-$(nproc)}"
shopt -s nullglob
ran=0
for bench in build/release/bench/bench_*; do
    [ -x "$bench" ] && [ -f "$bench" ] || continue
    echo "=== $(basename "$bench")"
    "$bench"
    ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
    echo "bench.sh: no benchmark in build/release/bench" >&2
    exit 1
fi
echo "=== $ran benchmarks ran"
