#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs the tokeniser's target for about 30 s on
# a copy of its seed corpus (the seeds stay as committed). Fails on a crash, keeping the
# input that caused it in build/fuzz/, and prints how many inputs were run.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r tests/fuzz/corpus "$work/corpus"

# Long enough inputs to carry tokens longer than the longest path (4095 bytes).
if ! build/fuzz/tests/fuzz/host_parameters_fuzz -max_total_time=30 -max_len=12000 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/ "$work/corpus" 2>"$work/log"; then
    tail -n 40 "$work/log"
    echo "host_parameters_fuzz: crashed" >&2
    exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
echo "host_parameters_fuzz: $runs executions, no crash"
