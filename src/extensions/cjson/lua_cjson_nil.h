#pragma once
// The JSON module the scripts require as "cjson": Debian's lua-cjson in its
// protected form (decode and encode answer nil and a message instead of
// raising), with one option of our own, `decode_lua_nil` (default on): a
// JSON null then decodes to nil, so object members that are null vanish and
// array entries that are null leave a hole. `new` builds another such
// instance with its own setting.
//
// `encode` holds the byte bound of the engine's Lua value conversions
// (kMaxLuaValueBytes, 256 MiB): a value whose text would be longer answers
// nil and "Cannot serialise, excessive output (over 268435456 bytes)", as a
// table nested too deep does, before any of the text is built.

#include <cstddef>

#include "lua.hpp"

int luaopen_cjson_with_lua_nil(lua_State* L);

// The encoder's settings that decide the length of its text (lua-cjson's
// defaults).
struct JsonEncodeSettings
{
    int maxDepth = 1000;
    bool sparseConvert = false;
    int sparseRatio = 2;
    int sparseSafe = 10;
    int numberPrecision = 14;
};

// The length of the text lua-cjson makes of the value at `index`, counted
// without building it; the count stops once it passes `limit` (anything
// above `limit` means "longer"). Parts the encoder refuses count nothing.
size_t jsonEncodedLength(lua_State* L, int index, const JsonEncodeSettings& settings, size_t limit);
