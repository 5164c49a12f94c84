#!/usr/bin/env bash
# Runs every test program of a build tree as one process each, from the
# folder its tests run in under ctest; extra arguments go to every program.
# Fails when any program fails, after running them all.
#
#   scripts/run-test-programs.sh build --gtest_brief=1
#
# PROGRAMS="engine bindings" runs only those programs (all by default).
#
# With SHUFFLE_RUNS=n each program runs n times, its tests shuffled with a
# new seed each time; SHUFFLE_SEEDS="84504 7" names the seeds instead. Every
# seed is printed, and a failure names the seed that reproduces it:
#
#   SHUFFLE_RUNS=3 scripts/run-test-programs.sh build-asan
#
# FAILED_FILE=<file> also writes the failed runs' names there, one a line
# (an empty file when none failed).
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: run-test-programs.sh <build tree> [gtest arguments...]}
shift
seeds=(${SHUFFLE_SEEDS:-})
if [ ${#seeds[@]} -eq 0 ] && [ "${SHUFFLE_RUNS:-0}" -gt 0 ]; then
    for ((i = 0; i < SHUFFLE_RUNS; ++i)); do
        # GoogleTest takes seeds from 1 to 99999.
        seeds+=($(( (RANDOM * 32768 + RANDOM) % 99999 + 1 )))
    done
fi
[ ${#seeds[@]} -gt 0 ] && echo "shuffle seeds: ${seeds[*]}"

failed=()
run() {
    local program=$1 name=$2 area=$3 label=$4
    shift 4
    echo "== $name$label $*"
    if ! (cd "tests/$area" && "$program" "$@"); then
        failed+=("$name$label")
    fi
}
for program in "$(cd "$build" && pwd)"/tests/*/*_tests; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    area=${name%_tests}
    if [ -n "${PROGRAMS:-}" ] && [[ " $PROGRAMS " != *" $area "* ]]; then
        continue
    fi
    if [ ${#seeds[@]} -eq 0 ]; then
        run "$program" "$name" "$area" "" "$@"
    fi
    for seed in "${seeds[@]}"; do
        run "$program" "$name" "$area" " (seed $seed)" --gtest_shuffle --gtest_random_seed="$seed" "$@"
    done
done
if [ -n "${FAILED_FILE:-}" ]; then
    printf '%s\n' "${failed[@]}" | sed '/^$/d' >"$FAILED_FILE"
fi
if [ ${#failed[@]} -ne 0 ]; then
    echo "failed: ${failed[*]}"
    exit 1
fi
