// The deprecated names module: classes and functions under the names older
// scripts use, declared in the global table: "CCPoint", "CCRect" and
// "CCSize" (constructors of plain tables), "CCArray" (in its own file),
// "CCString", the label classes of module cc (deprecated_labels.bindings)
// and the kmGL matrix functions.

#include "bindings/core/lua_cocos2dx_deprecated.h"
#include "bindings/core/deprecated_labels_bindings.h"

#include <algorithm>
#include <string>

#include "engine/2d/DirectorMatrixStack.h"
#include "engine/platform/Boxed.h"
#include "engine/platform/FileUtils.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/conversions/LuaNumberRules.h"

using cocos2d::__String;
namespace rules = cocos2d::lua_number_rules;

using namespace deprecated_bindings;

namespace {

// --- CCString -----------------------------------------------------------------------------

// A member of "CCString" without arguments: self is a "const CCString".
template <class Push>
int plainMember(lua_State* L, const char* name, Push push)
{
    checkArguments(L, "u", name, {"const CCString"});
    push(*checkedSelf<const __String>(L, name));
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
    checkArguments(L, "us", "compare", {"const CCString"});
    const __String* text = checkedSelf<const __String>(L, "compare");
    tolua_pushnumber(L, text->compare(tolua_tostring(L, 2, "")));
    return 1;
}

// The argument type "const CCObject" is the bare old root type: nil and
// "CCArray" objects pass, and only a string can equal a string.
int isEqual(lua_State* L)
{
    checkArguments(L, "uu", "isEqual", {"CCString", "const CCObject"});
    const __String* text = checkedSelf<const __String>(L, "isEqual");
    const auto* other = checkedObject<const cocos2d::Ref>(L, 2, "isEqual");
    tolua_pushboolean(L, text->isEqual(dynamic_cast<const __String*>(other)));
    return 1;
}

int create(lua_State* L)
{
    checkArguments(L, "cs", "create", {"CCString"});
    return pushObjectById(L, __String::create(tolua_tostring(L, 2, "")), "CCString");
}

int createWithData(lua_State* L)
{
    checkArguments(L, "csn", "createWithData", {"CCString"});
    size_t available = 0;
    const char* bytes = lua_tolstring(L, 2, &available);
    // A count beyond the bytes given is cut to them: the engine would read past the text.
    const int32_t wanted = rules::toInt32(tolua_tonumber(L, 3, 0));
    const size_t count = wanted < 0 ? 0 : std::min(available, static_cast<size_t>(wanted));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes ? bytes : "");
    return pushObjectById(L, __String::createWithData(data, count), "CCString");
}

int createWithContentsOfFile(lua_State* L)
{
    checkArguments(L, "cs", "createWithContentsOfFile", {"CCString"});
    const std::string path = tolua_tostring(L, 2, "");
    return pushObjectById(L, __String::create(cocos2d::FileUtils::getInstance()->getStringFromFile(path)), "CCString");
}

// --- CCPoint, CCRect, CCSize: plain tables ------------------------------------------------

// The form with `count` numbers; with anything else the form without
// arguments, whose failed check raises "#ferror in function 'new'.".
template <int Count, class Push>
int construct(lua_State* L, const char* luaType, Push push)
{
    tolua_Error error;
    bool withNumbers = tolua_isusertable(L, 1, luaType, 0, &error) != 0;
    for (int i = 2; withNumbers && i <= Count + 1; ++i)
        withNumbers = tolua_isnumber(L, i, 0, &error) != 0;
    withNumbers = withNumbers && tolua_isnoobj(L, Count + 2, &error);
    if (!withNumbers)
        checkArguments(L, "c", "new", {luaType});
    float n[Count] = {};
    for (int i = 0; withNumbers && i < Count; ++i)
        n[i] = rules::toFloat(tolua_tonumber(L, i + 2, 0));
    push(L, n);
    return 1;
}

int newPoint(lua_State* L)
{
    return construct<2>(L, "CCPoint",
                        [](lua_State* s, const float* n) { vec2_to_luaval(s, cocos2d::Vec2(n[0], n[1])); });
}

int newRect(lua_State* L)
{
    return construct<4>(L, "CCRect",
                        [](lua_State* s, const float* n) { rect_to_luaval(s, cocos2d::Rect(n[0], n[1], n[2], n[3])); });
}

int newSize(lua_State* L)
{
    return construct<2>(L, "CCSize",
                        [](lua_State* s, const float* n) { size_to_luaval(s, cocos2d::Size(n[0], n[1])); });
}

// "CCPoint" keeps the collector of a native point, though no native point
// ever reaches Lua (the constructors push tables).
int collectPoint(lua_State* L)
{
    delete collectedObject<cocos2d::Vec2>(L);
    return 0;
}

// new, new_local and .call; the class table is callable (CCPoint(1, 2)).
void registerConstructors(lua_State* L, const char* luaType, lua_CFunction collector, lua_CFunction construct)
{
    registerClass(L, luaType, luaType, "", {{"new", construct}, {"new_local", construct}, {".call", construct}},
                  collector);
    if (tolua_getmetatable(L, luaType)) {
        lua_pushcfunction(L, construct);
        lua_setfield(L, -2, "__call");
        lua_pop(L, 1);
    }
}

// --- kmGL ---------------------------------------------------------------------------------

int pushMatrix(lua_State* L)
{
    checkArguments(L, "", "kmGLPushMatrix");
    kmGLPushMatrix();
    return 0;
}

int popMatrix(lua_State* L)
{
    checkArguments(L, "", "kmGLPopMatrix");
    kmGLPopMatrix();
    return 0;
}

int translate(lua_State* L)
{
    checkArguments(L, "nnn", "kmGLTranslatef");
    kmGLTranslatef(rules::toFloat(tolua_tonumber(L, 1, 0)), rules::toFloat(tolua_tonumber(L, 2, 0)),
                   rules::toFloat(tolua_tonumber(L, 3, 0)));
    return 0;
}

// Entries 1..16 of the table replace the identity's values in Mat4's order;
// entries past 16 are ignored.
int loadMatrix(lua_State* L)
{
    static const char kName[] = "kmGLLoadMatrix";
    checkArguments(L, "t", kName);
    cocos2d::Mat4 matrix;
    const size_t length = lua_objlen(L, 1);
    for (size_t i = 1; i <= length && i <= 16; ++i) {
        lua_pushnumber(L, static_cast<lua_Number>(i));
        lua_gettable(L, 1);
        tolua_Error error;
        if (!tolua_isnumber(L, -1, 0, &error)) {
            lua_pop(L, 1);
            binding_support::raiseTypeError(L, kName, &error);
        }
        matrix.m[i - 1] = rules::toFloat(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    kmGLLoadMatrix(&matrix);
    return 0;
}

} // namespace

int lua_deprecated_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    registerConstructors(L, "CCPoint", collectPoint, newPoint);
    registerConstructors(L, "CCRect", nullptr, newRect);
    registerConstructors(L, "CCSize", nullptr, newSize);
    lua_deprecated_register_CCArray(L);
    registerClass(L, "CCString", "CCString", "cc.Ref",
                  {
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
                  });
    lua_deprecated_labels_register_all(L); // cc.LabelBMFont, cc.LabelTTF
    tolua_function(L, "kmGLPushMatrix", pushMatrix);
    tolua_function(L, "kmGLTranslatef", translate);
    tolua_function(L, "kmGLPopMatrix", popMatrix);
    tolua_function(L, "kmGLLoadMatrix", loadMatrix);
    tolua_endmodule(L);
    return 0;
}
