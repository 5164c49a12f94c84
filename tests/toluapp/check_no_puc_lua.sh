#!/bin/sh
# The linked program carries LuaJIT only: no PUC Lua library, no Lua symbol
# left for the dynamic linker, LuaJIT's own symbols defined.
set -u
program="$1"
status=0
if ldd "$program" | grep -q 'liblua5\.1'; then
    echo "FAIL: $program needs liblua5.1:"; ldd "$program" | grep 'liblua5\.1'
    status=1
fi
if nm -D --undefined-only "$program" 2>/dev/null | grep -E ' (lua|luaL|luaopen)_' ; then
    echo "FAIL: $program leaves Lua symbols to the dynamic linker"
    status=1
fi
if ! nm "$program" | grep -q ' T luaJIT_setmode$'; then
    echo "FAIL: $program does not define LuaJIT's own luaJIT_setmode"
    status=1
fi
if nm "$program" | grep -q ' lua_ident$'; then
    echo "FAIL: $program carries PUC Lua (lua_ident)"
    status=1
fi
if ! nm "$program" | grep -q ' T lua_pcall$'; then
    echo "FAIL: $program does not define lua_pcall itself"
    status=1
fi
[ $status -eq 0 ] && echo "OK: $program links LuaJIT statically and no PUC Lua"
exit $status
