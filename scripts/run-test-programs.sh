#!/usr/bin/env bash
# Runs every test program of a build tree as one process each, from the
# folder its tests run in under ctest; extra arguments go to every program.
# Fails when any program fails, after running them all.
#
#   scripts/run-test-programs.sh build --gtest_shuffle
set -uo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: run-test-programs.sh <build tree> [gtest arguments...]}
shift
failed=()
for program in "$build"/tests/*/*_tests; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    area=${name%_tests}
    echo "== $name $*"
    if ! (cd "tests/$area" && "$OLDPWD/$program" "$@"); then
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "failed: ${failed[*]}"
    exit 1
fi
