#!/bin/sh
# Usage: check_registration_symbols.sh <ProgramBindings.cpp> <program>... [-- <program>...]
# Every program must hold no weak Lua function (lua_*(lua_State*)); the
# programs before "--" run the program's binding steps and must hold each
# entry that ProgramBindings.cpp lists as a defined, strong symbol.
list="$1"
shift
entries=$(sed -n 's/^ *\(lua_[A-Za-z0-9_]*\),$/\1/p' "$list")
if [ -z "$entries" ]; then
    echo "no entries found in $list"
    exit 1
fi
status=0
needsEntries=1
for program in "$@"; do
    if [ "$program" = "--" ]; then
        needsEntries=0
        continue
    fi
    symbols=$(nm -C "$program") || { echo "$program: nm failed"; status=1; continue; }
    weak=$(printf '%s\n' "$symbols" | grep -E ' [WwVv] lua_[A-Za-z0-9_]*\(lua_State\*\)$')
    if [ -n "$weak" ]; then
        echo "$program: weak Lua functions:"
        printf '%s\n' "$weak"
        status=1
    fi
    if [ "$needsEntries" = 1 ]; then
        for entry in $entries; do
            if ! printf '%s\n' "$symbols" | grep -qE " T $entry\(lua_State\*\)$"; then
                echo "$program: $entry is not defined"
                status=1
            fi
        done
    fi
done
[ "$status" = 0 ] && echo "$(echo "$entries" | wc -l) entries strong in every program"
exit $status
