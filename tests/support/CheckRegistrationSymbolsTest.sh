#!/bin/sh
# Usage: CheckRegistrationSymbolsTest.sh <check_registration_symbols.sh> <C++ compiler>
# The checker against small programs built here: it passes when every
# entry is strong, and fails on a weak entry, a missing step entry and a
# missing game-module entry.
checker="$1"
cxx="$2"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cat > "$work/List.cpp" <<'LIST'
    steps.stackSets = {
        lua_first_register_all,
    };
void lua_game_modules_register(lua_State* L)
{
    lua_register_game(L);
}
LIST
# build <name> <attribute of lua_first_register_all> <definitions...>
build() {
    name="$1"
    attribute="$2"
    shift 2
    {
        echo "struct lua_State;"
        for function in "$@"; do
            if [ "$function" = lua_first_register_all ]; then
                echo "$attribute int $function(lua_State*) { return 0; }"
            else
                echo "int $function(lua_State*) { return 0; }"
            fi
        done
        echo "int main() { return 0; }"
    } > "$work/$name.cpp"
    "$cxx" -o "$work/$name" "$work/$name.cpp" || { echo "$name: build failed"; exit 1; }
}
build strong "" lua_first_register_all lua_register_game
build weak "__attribute__((weak))" lua_first_register_all lua_register_game
build withoutStep "" lua_register_game
build withoutGameModule "" lua_first_register_all
status=0
expect() {
    wanted="$1"
    shift
    output=$(sh "$checker" "$work/List.cpp" "$@" 2>&1)
    if [ $? -eq 0 ]; then got=pass; else got=fail; fi
    if [ "$got" != "$wanted" ]; then
        echo "expected the check to $wanted for $*:"
        printf '%s\n' "$output"
        status=1
    fi
}
expect pass "$work/strong"
expect pass "$work/strong" -- "$work/withoutStep"
expect fail "$work/weak"
expect fail "$work/strong" -- "$work/weak"
expect fail "$work/withoutStep"
expect fail "$work/withoutGameModule"
[ "$status" = 0 ] && echo "the check passes strong entries and fails weak and missing ones"
exit $status
