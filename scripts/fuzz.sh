#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them on copies of their seed corpora (the
# seeds stay as committed).
#
#   scripts/fuzz.sh                       the short runs of make test: each target once
#   scripts/fuzz.sh TARGET SECONDS JOBS   a campaign: JOBS processes of TARGET for SECONDS,
#                                         each on a copy of its own
#
# Each run prints "TARGET: N executions in S s (R per second per job), no finding". A finding
# fails it, printing what was found and the input that shows it (kept in build/fuzz/); so
# does a process that ran fewer than 1,000 inputs, which has tested next to nothing.
# PELTO_JOBS sets how many processes the build uses (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 0 ] && [ $# -ne 3 ]; then
    echo "usage: $0 [TARGET SECONDS JOBS]" >&2
    exit 2
fi

# The seed corpus of a target and its options, in `corpus` and `options`.
target_setup() {
    case $1 in
        host_parameters_fuzz)
            corpus=corpus
            # Long enough inputs to carry tokens longer than the longest path (4095 bytes).
            options=(-max_len=12000)
            ;;
        registry_fuzz)
            corpus=registry_corpus
            options=(-max_len=1024)
            ;;
        registry_fresh_fuzz)
            corpus=registry_corpus
            # Each input's store stays open until the next input's first call replaces it, so
            # libFuzzer sees every input keep memory and scans for leaks after each: a
            # tenth of the speed, for allocations that are all still reachable.
            options=(-max_len=1024 -detect_leaks=0)
            ;;
        journal_fuzz)
            # A journal file per input, in a folder of its own under TMPDIR.
            corpus=journal_corpus
            options=(-max_len=4096)
            ;;
        *)
            echo "fuzz.sh: no fuzz target $1" >&2
            exit 2
            ;;
    esac
}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${PELTO_JOBS:-$(nproc)}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The registry and journal targets make their files under TMPDIR: memory-backed (/dev/shm)
# where that can be, so that their syncs cost little.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

# campaign TARGET SECONDS JOBS
campaign() {
    local target=$1 seconds=$2 jobs=$3 job
    target_setup "$target"
    local pids=()
    local start
    start=$(date +%s.%N)
    for ((job = 1; job <= jobs; job++)); do
        cp -r "tests/fuzz/$corpus" "$work/$target-corpus-$job"
        "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix=build/fuzz/ "${options[@]}" "$work/$target-corpus-$job" \
            2>"$work/$target-log-$job" &
        pids+=($!)
    done
    local failed=()
    for ((job = 1; job <= jobs; job++)); do
        wait "${pids[job - 1]}" || failed+=("$job")
    done
    local elapsed
    elapsed=$(awk -v start="$start" -v end="$(date +%s.%N)" 'BEGIN { print end - start }')

    for job in "${failed[@]}"; do
        local log="$work/$target-log-$job"
        tail -n 40 "$log" >&2
        local found input
        found=$(grep -m 1 -E '^(fuzz check failed|==[0-9]+==ERROR|SUMMARY)' "$log" || true)
        input=$(sed -n 's/.*Test unit written to \(.*\)/\1/p' "$log" | tail -n 1)
        echo "$target: ${found:-job $job failed}; input ${input:-not written}" >&2
    done
    [ ${#failed[@]} -eq 0 ] || exit 1

    local total=0 runs
    for ((job = 1; job <= jobs; job++)); do
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target-log-$job")
        if [ "${runs:-0}" -lt 1000 ]; then
            tail -n 20 "$work/$target-log-$job" >&2
            echo "$target: job $job ran ${runs:-no} inputs, fewer than 1000" >&2
            exit 1
        fi
        total=$((total + runs))
    done
    awk -v target="$target" -v total="$total" -v elapsed="$elapsed" -v jobs="$jobs" 'BEGIN {
        printf "%s: %d executions in %.1f s (%.0f per second per job), no finding\n",
               target, total, elapsed, total / elapsed / jobs }'
}

if [ $# -eq 3 ]; then
    campaign "$1" "$2" "$3"
else
    campaign host_parameters_fuzz 30 1
    campaign registry_fuzz 30 1
    # The first open of a store, once per input.
    campaign registry_fresh_fuzz 10 1
    campaign journal_fuzz 30 1
fi
