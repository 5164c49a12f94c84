/*
 * Reads whole files through the engine's file utilities and hands the bytes on as a malloc'ed
 * buffer, as engine Data or as a Lua string; the last two go through HelperFunc::getFileData, so a
 * missing and an empty file look alike to their callers.
 */
#include "extensions/helper/HelperFunc.h"

#include <cstdlib>

#include "engine/platform/FileUtils.h"
#include "extensions/ExtensionModules.h"
#include "script/conversions/LuaBasicConversions.h"
#include "toluapp/tolua++.h"

namespace cocos2d {
namespace extra {

unsigned char* HelperFunc::getFileData(const char* path, ssize_t* size)
{
    *size = 0;
    if (!path)
        return nullptr;
    ssize_t read = 0;
    unsigned char* buffer = FileUtils::getInstance()->getFileData(path, "rb", &read);
    if (buffer && read >= 1) {
        *size = read;
        return buffer;
    }
    // A buffer can come back with no bytes in it; it is freed here, so callers never own anything
    // when they get null.
    std::free(buffer);
    return nullptr;
}

Data HelperFunc::getData(const char* path)
{
    ssize_t size = 0;
    unsigned char* bytes = getFileData(path, &size);
    Data data;
    // fastSet takes the malloc'ed buffer over without a copy, so it must not be freed here.
    if (bytes)
        data.fastSet(bytes, size);
    return data;
}

} // namespace extra
} // namespace cocos2d

namespace {

int helperfunc_getFileData(lua_State* L)
{
    ssize_t size = 0;
    unsigned char* bytes = cocos2d::extra::HelperFunc::getFileData(tolua_tostring(L, 2, nullptr), &size);
    if (bytes) {
        paced_string_to_luaval(L, reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    } else {
        lua_pushnil(L);
    }
    std::free(bytes);
    return 1;
}

} // namespace

int lua_helperfunc_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "HelperFunc");
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_cclass(L, "HelperFunc", "HelperFunc", "", nullptr);
    tolua_beginmodule(L, "HelperFunc");
    tolua_function(L, "getFileData", helperfunc_getFileData);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
