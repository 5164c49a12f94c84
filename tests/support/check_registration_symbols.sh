#!/bin/sh
# Usage: check_registration_symbols.sh <ProgramBindings.cpp> <program>... [-- <program>...]
# Every program must hold no weak Lua function (lua_*(lua_State*)); the
# programs before "--" run the program's binding steps and register the
# game's modules, and must hold each entry that ProgramBindings.cpp lists as
# a defined, strong symbol: the steps' lines "    lua_name," and the game
# modules' lines "    lua_name(L);".
# Byte-wise matching: the symbol tables are large.
LC_ALL=C
export LC_ALL
list="$1"
shift
entries=$(sed -n -e 's/^ *\(lua_[A-Za-z0-9_]*\),$/\1/p' -e 's/^ *\(lua_[A-Za-z0-9_]*\)(L);$/\1/p' "$list")
if [ -z "$entries" ]; then
    echo "no entries found in $list"
    exit 1
fi
table=$(mktemp) || exit 1
trap 'rm -f "$table"' EXIT
status=0
needsEntries=1
for program in "$@"; do
    if [ "$program" = "--" ]; then
        needsEntries=0
        continue
    fi
    # Only the Lua functions: the checks below then read a short list.
    nm -C "$program" > "$table" || { echo "$program: nm failed"; status=1; continue; }
    symbols=$(grep -E ' [A-Za-z] lua_[A-Za-z0-9_]*\(lua_State\*\)$' "$table")
    weak=$(printf '%s\n' "$symbols" | grep -E ' [WwVv] lua_[A-Za-z0-9_]*\(lua_State\*\)$')
    if [ -n "$weak" ]; then
        echo "$program: weak Lua functions:"
        printf '%s\n' "$weak"
        status=1
    fi
    if [ "$needsEntries" = 1 ]; then
        printf '%s\n' "$symbols" | sed -n 's/^.* T \(lua_[A-Za-z0-9_]*\)(lua_State\*)$/\1/p' > "$table"
        for entry in $(printf '%s\n' "$entries" | grep -Fxv -f "$table"); do
            echo "$program: $entry is not defined"
            status=1
        done
    fi
done
[ "$status" = 0 ] && echo "$(echo "$entries" | wc -l) entries strong in every program"
exit $status
