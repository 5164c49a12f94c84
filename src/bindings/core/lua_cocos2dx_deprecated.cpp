// The deprecated names module: classes under the names older scripts use,
// declared in the global table. For now "CCString", the type under which the
// engine hands texts to scripts (the updater's event values among them).

#include "engine/base/Boxed.h"
#include "engine/platform/FileUtils.h"
#include "script/conversions/LuaNumberRules.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

#include <string>

using cocos2d::__String;

namespace {

// Raises "#ferror in function '<name>'." with the failed check's record.
int raiseArgumentError(lua_State* L, const char* name, tolua_Error* error)
{
    const std::string text = std::string("#ferror in function '") + name + "'.";
    tolua_error(L, text.c_str(), error);
    return 0;
}

// The receiver of a member of "CCString", checked as `selfType` with nothing
// after the `arguments` checked by the caller; null after raising.
const __String* self(lua_State* L, const char* name)
{
    auto* text = static_cast<const __String*>(tolua_tousertype(L, 1, nullptr));
    if (!text) {
        const std::string message = std::string("invalid 'self' in function '") + name + "'";
        tolua_error(L, message.c_str(), nullptr);
    }
    return text;
}

// A member without arguments whose self is a "const CCString".
bool plainMemberChecks(lua_State* L, tolua_Error* error)
{
    return tolua_isusertype(L, 1, "const CCString", 0, error) && tolua_isnoobj(L, 2, error);
}

template <class Push>
int plainMember(lua_State* L, const char* name, Push push)
{
    tolua_Error error;
    if (!plainMemberChecks(L, &error))
        return raiseArgumentError(L, name, &error);
    push(*self(L, name));
    return 1;
}

int intValue(lua_State* L)
{
    return plainMember(L, "intValue", [L](const __String& s) { tolua_pushnumber(L, s.intValue()); });
}

int uintValue(lua_State* L)
{
    return plainMember(L, "uintValue", [L](const __String& s) { tolua_pushnumber(L, s.uintValue()); });
}

int floatValue(lua_State* L)
{
    return plainMember(L, "floatValue", [L](const __String& s) { tolua_pushnumber(L, s.floatValue()); });
}

int doubleValue(lua_State* L)
{
    return plainMember(L, "doubleValue", [L](const __String& s) { tolua_pushnumber(L, s.doubleValue()); });
}

int boolValue(lua_State* L)
{
    return plainMember(L, "boolValue", [L](const __String& s) { tolua_pushboolean(L, s.boolValue()); });
}

int getCString(lua_State* L)
{
    return plainMember(L, "getCString", [L](const __String& s) {
        lua_pushlstring(L, s.getString().data(), s.getString().size());
    });
}

int length(lua_State* L)
{
    return plainMember(L, "length", [L](const __String& s) { tolua_pushnumber(L, static_cast<double>(s.length())); });
}

int compare(lua_State* L)
{
    tolua_Error error;
    if (!tolua_isusertype(L, 1, "const CCString", 0, &error) || !tolua_isstring(L, 2, 0, &error) ||
        !tolua_isnoobj(L, 3, &error))
        return raiseArgumentError(L, "compare", &error);
    const __String* text = self(L, "compare");
    tolua_pushnumber(L, text->compare(tolua_tostring(L, 2, "")));
    return 1;
}

// The argument type "const CCObject" is a name no registration declares: only
// nil passes, and nothing equals nil.
int isEqual(lua_State* L)
{
    tolua_Error error;
    if (!tolua_isusertype(L, 1, "CCString", 0, &error) || !tolua_isusertype(L, 2, "const CCObject", 0, &error) ||
        !tolua_isnoobj(L, 3, &error))
        return raiseArgumentError(L, "isEqual", &error);
    const __String* text = self(L, "isEqual");
    tolua_pushboolean(L, text->isEqual(static_cast<const __String*>(tolua_tousertype(L, 2, nullptr))));
    return 1;
}

int pushString(lua_State* L, __String* text)
{
    if (!text) {
        lua_pushnil(L);
        return 1;
    }
    object_push_by_refid(L, static_cast<int>(text->_ID), &text->_luaID, text, "CCString");
    return 1;
}

int create(lua_State* L)
{
    tolua_Error error;
    if (!tolua_isusertable(L, 1, "CCString", 0, &error) || !tolua_isstring(L, 2, 0, &error) ||
        !tolua_isnoobj(L, 3, &error))
        return raiseArgumentError(L, "create", &error);
    return pushString(L, __String::create(tolua_tostring(L, 2, "")));
}

int createWithData(lua_State* L)
{
    tolua_Error error;
    if (!tolua_isusertable(L, 1, "CCString", 0, &error) || !tolua_isstring(L, 2, 0, &error) ||
        !tolua_isnumber(L, 3, 0, &error) || !tolua_isnoobj(L, 4, &error))
        return raiseArgumentError(L, "createWithData", &error);
    size_t available = 0;
    const char* bytes = lua_tolstring(L, 2, &available);
    // A count beyond the bytes given is cut to them: the engine would read past the text.
    const int32_t wanted = cocos2d::lua_number_rules::toInt32(tolua_tonumber(L, 3, 0));
    const size_t count = wanted < 0 ? 0 : std::min(available, static_cast<size_t>(wanted));
    return pushString(L, __String::createWithData(reinterpret_cast<const unsigned char*>(bytes ? bytes : ""), count));
}

int createWithContentsOfFile(lua_State* L)
{
    tolua_Error error;
    if (!tolua_isusertable(L, 1, "CCString", 0, &error) || !tolua_isstring(L, 2, 0, &error) ||
        !tolua_isnoobj(L, 3, &error))
        return raiseArgumentError(L, "createWithContentsOfFile", &error);
    const std::string path = tolua_tostring(L, 2, "");
    return pushString(L, __String::create(cocos2d::FileUtils::getInstance()->getStringFromFile(path)));
}

void registerCCString(lua_State* L)
{
    tolua_usertype(L, "CCString");
    tolua_cclass(L, "CCString", "CCString", "cc.Ref", nullptr);
    tolua_beginmodule(L, "CCString");
    static const luaL_Reg functions[] = {
        {"intValue", intValue},
        {"uintValue", uintValue},
        {"floatValue", floatValue},
        {"doubleValue", doubleValue},
        {"boolValue", boolValue},
        {"getCString", getCString},
        {"length", length},
        {"compare", compare},
        {"isEqual", isEqual},
        {"create", create},
        {"createWithData", createWithData},
        {"createWithContentsOfFile", createWithContentsOfFile},
    };
    for (const luaL_Reg& f : functions)
        tolua_function(L, f.name, f.func);
    tolua_endmodule(L);
}

} // namespace

int lua_deprecated_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    registerCCString(L);
    tolua_endmodule(L);
    return 0;
}
