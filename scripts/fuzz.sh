#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for about 30 s on a copy of its seed
# corpus (the seeds stay as committed): the tokeniser's, the registry calls', then the take
# journal's reader. Fails on a crash, keeping the input that caused it in build/fuzz/, and
# prints how many inputs were run.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fuzz TARGET CORPUS [OPTION...]: runs the target on a copy of the corpus folder.
fuzz() {
    local target=$1 corpus=$2
    shift 2
    cp -r "tests/fuzz/$corpus" "$work/$corpus"
    if ! "build/fuzz/tests/fuzz/$target" -max_total_time=30 -print_final_stats=1 \
        -artifact_prefix=build/fuzz/ "$@" "$work/$corpus" 2>"$work/log"; then
        tail -n 40 "$work/log"
        echo "$target: crashed" >&2
        exit 1
    fi
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    echo "$target: $runs executions, no crash"
}

# Long enough inputs to carry tokens longer than the longest path (4095 bytes).
fuzz host_parameters_fuzz corpus -max_len=12000

# The registry's store lives on from one input to the next by design (it is reopened when the
# next input's first call finds a new folder), so libFuzzer's per-input leak check would
# misread it; it is off. Each input's store is a fresh folder under TMPDIR, which is
# memory-backed (/dev/shm) where that can be, so that the store's syncs cost little.
memory=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    memory=/dev/shm
fi
TMPDIR=$memory fuzz registry_fuzz registry_corpus -max_len=1024 -detect_leaks=0
# A journal file per input, in a folder of its own under the same memory-backed TMPDIR.
TMPDIR=$memory fuzz journal_fuzz journal_corpus -max_len=4096
