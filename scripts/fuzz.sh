#!/usr/bin/env bash
# Builds every libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in its own build tree and runs each for a
# bounded time, several side by side, starting from its seed corpus. Fails
# when any target finds a crash; the reproducer is kept in the build tree.
# First it runs the leak checker's own tests (leak_check_tests), which only a
# build under AddressSanitizer can run: this tree is one, and small.
#
#   scripts/fuzz.sh                      # every target, 60 s each
#   FUZZ_SECONDS=10 scripts/fuzz.sh zipfile config_json
#
# FUZZ_SECONDS (60), FUZZ_JOBS (targets at once: the cores), FUZZ_BUILD
# (build-fuzz) and BUILD_JOBS (the cores) change the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FUZZ_BUILD:-build-fuzz}
build_jobs=${BUILD_JOBS:-$(nproc)}

bash scripts/install-deps.sh fuzz

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
started=$(date +%s)
# -O1 with line tables, as libFuzzer builds usually are: the sanitizers'
# checks cost compile time at -O2 for little more speed, and the reports
# still name their lines.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DORVANE_FUZZ=ON -DORVANE_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets leak_check_tests -j "$build_jobs"
built=$(date +%s)

# From their area's folder, under the suppressions `make asan` uses.
leak_check_failed=0
leak_check_program="$(cd "$build" && pwd)/tests/engine/leak_check_tests"
if ! (cd tests/engine && LSAN_OPTIONS="suppressions=$(cd .. && pwd)/lsan.supp" "$leak_check_program" --gtest_brief=1); then
  echo "leak_check_tests: FAILED"
  leak_check_failed=1
fi

# "<program> <seed corpus>" per line, optionally only the targets named.
targets=()
while read -r program corpus; do
  name=$(basename "$program")
  name=${name#fuzz_}
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx "$name"; then
    targets+=("$name $program $corpus")
  fi
done <"$build/fuzz_targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz target to run" >&2
  exit 1
fi

results="$build/fuzz-results"
rm -rf "$results"
mkdir -p "$results"

# One target: new inputs go to a work corpus in the build tree (the seeds in
# the source tree are only read), findings to its artifact folder.
run_one() {
  local name=$1 program=$2 corpus=$3
  local work="$build/fuzz-corpus/$name" artifacts="$results/$name-artifacts/"
  mkdir -p "$work" "$artifacts"
  if "$program" "$work" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts" >"$results/$name.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$results/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $name: FAILED (log: $results/$name.log)"
    touch "$results/$name.failed"
  fi
}
export -f run_one
export build results seconds

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _
finished=$(date +%s)
echo "fuzzing: build $((built - started)) s, ${#targets[@]} targets for ${seconds} s each, $jobs at once: $((finished - built)) s"

failed=$leak_check_failed
for marker in "$results"/*.failed; do
  [ -e "$marker" ] || continue
  name=$(basename "$marker" .failed)
  echo "==== $name"
  tail -n 60 "$results/$name.log"
  failed=1
done
exit $failed
