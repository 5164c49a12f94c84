#pragma once
// The JSON module the scripts require as "cjson": Debian's lua-cjson in its
// protected form (decode and encode answer nil and a message instead of
// raising), with one option of our own, `decode_lua_nil` (default on): a
// JSON null then decodes to nil, so object members that are null vanish and
// array entries that are null leave a hole. `new` builds another such
// instance with its own setting.

#include "lua.hpp"

int luaopen_cjson_with_lua_nil(lua_State* L);
