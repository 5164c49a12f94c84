#!/usr/bin/env bash
# Runs ctest entries on a deliberately busy machine: LOOPS_PER_CORE busy
# loops on every core for the whole run, stopped when the script ends,
# however it ends. A test that holds only on an idle machine fails here.
#   scripts/test-busy.sh [build folder] [ctest regular expression]
# The entries run REPEAT times over (3 by default), JOBS at once; every
# pass runs, and the end says which failed. By default the entries whose
# waits and bounds a loaded machine stretches: real windows on Xvfb, the
# program's scripted input, and the floods of handed functions.
set -u

build=${1:-build}
entries=${2:-'^(ProgramFloodingSources|ProgramHandedAnswers|ProgramHeldInputTest|ProgramTypedTextTest|WindowInputScriptsTest|XPressesTest)(\.|$)'}
loops_per_core=${LOOPS_PER_CORE:-2}
repeat=${REPEAT:-3}
cores=$(nproc)
jobs=${JOBS:-$cores}

busy=()
stop_busy() {
    [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null
    wait "${busy[@]}" 2>/dev/null
    busy=()
}
trap stop_busy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for ((i = 0; i < cores * loops_per_core; ++i)); do
    (while :; do :; done) &
    busy+=($!)
done
echo "test-busy: $((cores * loops_per_core)) busy loops on $cores cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

failed=()
for ((pass = 1; pass <= repeat; ++pass)); do
    echo "test-busy: pass $pass of $repeat, load $(cut -d' ' -f1-3 /proc/loadavg)"
    list="$build/Testing/Temporary/LastTestsFailed.log"
    rm -f "$list"
    if ! ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 1500 -R "$entries"; then
        failed+=("pass $pass: $( [ -f "$list" ] && tr '\n' ' ' < "$list" || echo 'no entry ran')")
    fi
done
echo "test-busy: load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
if [ ${#failed[@]} -gt 0 ]; then
    printf 'test-busy: failed in %s\n' "${failed[@]}"
    exit 1
fi
echo "test-busy: $repeat passes green"
