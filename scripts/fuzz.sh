#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for about 30 s on a copy of its seed
# corpus (the seeds stay as committed): the tokeniser's, then the registry calls'. Fails on a
# crash, keeping the input that caused it in build/fuzz/, and prints how many inputs were run.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r tests/fuzz/corpus "$work/corpus"

# Long enough inputs to carry tokens well past the 1000-byte buffer.
if ! build/fuzz/tests/fuzz/host_parameters_fuzz -max_total_time=30 -max_len=2048 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/ "$work/corpus" 2>"$work/log"; then
    tail -n 40 "$work/log"
    echo "host_parameters_fuzz: crashed" >&2
    exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
echo "host_parameters_fuzz: $runs executions, no crash"

# The registry's store lives on from one input to the next by design (it is reopened when the
# next input's first call finds a new folder), so libFuzzer's per-input leak check would
# misread it; it is off. Each input's store is a fresh folder under /dev/shm.
cp -r tests/fuzz/registry_corpus "$work/registry_corpus"
if ! build/fuzz/tests/fuzz/registry_fuzz -max_total_time=30 -max_len=1024 -detect_leaks=0 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/ "$work/registry_corpus" 2>"$work/log"; then
    tail -n 40 "$work/log"
    echo "registry_fuzz: crashed" >&2
    exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
echo "registry_fuzz: $runs executions, no crash"
