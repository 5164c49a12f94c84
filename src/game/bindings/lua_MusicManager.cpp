/*
 * Lets Lua scripts call the MusicManager through tolua++. A binding checks its receiver, then the
 * number of arguments, then converts them, and only then calls the C++ method, so a wrong call
 * ends in a Lua error before the method runs. Nearly all bindings just hand their names and a
 * member pointer to a shared helper, which does these steps and leaves one result on the stack.
 * Registration puts the functions in a global class table, from which a script gets the object
 * with getInstance.
 */
#include "game/bindings/lua_MusicManager.h"

#include "game/services/MusicManager.h"
#include "script/BindingErrors.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

#include <string>
#include <type_traits>

namespace {

// The same text names the registered class, its table and the object getInstance pushes, and self
// checks against it. Were they to differ, self would refuse the very objects scripts are given.
const char* const kType = "MusicManager";

// The object of argument 1, or a Lua error when it is not a live MusicManager.
MusicManager* self(lua_State* L, const char* function)
{
    tolua_Error err;
    // The type comes first, because the cast below trusts the userdata to be of this class. A
    // userdata of the right type can still give a null pointer, which has an error of its own
    // instead of a call through null.
    if (!tolua_isusertype(L, 1, kType, 0, &err))
        binding_support::raiseTypeError(L, function, &err);
    auto* object = static_cast<MusicManager*>(tolua_tousertype(L, 1, nullptr));
    if (!object)
        binding_support::raiseInvalidReceiver(L, function);
    return object;
}

// Raises the count error unless exactly `expected` arguments follow self.
void requireCount(lua_State* L, const char* luaName, int expected)
{
    // The receiver is on the stack too and is not counted: m:PlayEffect("a") has a top of 2, so 1
    // is given.
    int given = lua_gettop(L) - 1;
    if (given != expected)
        binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, luaName, given, expected);
}

// Marked as never returning, so that callers can go on below the check knowing that their values
// were converted.
[[noreturn]] void invalidArguments(lua_State* L, const char* function)
{
    binding_support::raiseInvalidArguments(L, function);
}

// The binding's answer for methods without a result: the object itself.
int returnSelf(lua_State* L)
{
    // Drops the arguments above the receiver, so that the object at index 1 is the result. Scripts
    // can therefore chain calls, as in m:StopBgMusic():StopAllEffect().
    lua_settop(L, 1);
    return 1;
}

// The two names a binding goes by in errors: `lua` for the argument count and the readers,
// `function` for a wrong type, receiver or argument. It holds only pointers, so it is cheap to
// pass by value but needs texts that outlive the call, as literals do.
struct Names
{
    const char* lua;      // "MusicManager:PlayEffect"
    const char* function; // "lua_MusicManager_MusicManager_PlayEffect"
};

// Takes only void methods: the script gets the object back, not a value.
int callNoArgument(lua_State* L, Names n, void (MusicManager::*method)())
{
    MusicManager* m = self(L, n.function);
    requireCount(L, n.lua, 0);
    (m->*method)();
    return returnSelf(L);
}

// Methods of one argument: `read` converts it (one of the luaval_to_*
// readers), the method gets it as its parameter type.
template <typename Value, typename Parameter>
int callWithArgument(lua_State* L, Names n, void (MusicManager::*method)(Parameter),
                     bool (*read)(lua_State*, int, Value*, const char*))
{
    MusicManager* m = self(L, n.function);
    requireCount(L, n.lua, 1);
    // Value follows from the reader and Parameter from the method, so the two may differ. A
    // std::string filled here is passed on as a const reference to this local, which lives until
    // the method has returned; a method that needs the text longer must copy it.
    Value value{};
    if (!read(L, 2, &value, n.lua))
        invalidArguments(L, n.function);
    (m->*method)(static_cast<Parameter>(value));
    return returnSelf(L);
}

// This and the three helpers below fix the reader that goes with a parameter type. A method with
// any other signature does not compile here, so a setter whose type changes has to move to the
// helper that fits.
int callWithString(lua_State* L, Names n, void (MusicManager::*method)(const std::string&))
{
    return callWithArgument(L, n, method, luaval_to_std_string);
}

// The number read is cast to float in callWithArgument. No range is checked here, so limits on a
// volume are up to the method.
int callWithNumber(lua_State* L, Names n, void (MusicManager::*method)(float))
{
    return callWithArgument(L, n, method, luaval_to_number);
}

int callWithInt(lua_State* L, Names n, void (MusicManager::*method)(int))
{
    return callWithArgument(L, n, method, luaval_to_int32);
}

int callWithBool(lua_State* L, Names n, void (MusicManager::*method)(bool))
{
    return callWithArgument(L, n, method, luaval_to_boolean);
}

// Result follows from the getter, which must be const and take nothing. It has to be a bool or
// something that casts to a Lua number; a getter of text needs a binding of its own, as
// GetPlayingMusic has.
template <typename Result>
int getValue(lua_State* L, Names n, Result (MusicManager::*method)() const)
{
    MusicManager* m = self(L, n.function);
    requireCount(L, n.lua, 0);
    Result value = (m->*method)();
    // A bool must not go the number's way: false would reach the script as 0, which Lua counts as
    // true in a condition.
    if constexpr (std::is_same_v<Result, bool>)
        tolua_pushboolean(L, value);
    else
        tolua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}

// Joins the literals while compiling: MM_NAMES(PlayEffect) gives the two texts shown at Names. The
// name is only text here, so the compiler does not notice when it differs from the method passed
// beside it, and errors would then name the wrong function.
#define MM_NAMES(name) Names{"MusicManager:" #name, "lua_MusicManager_MusicManager_" #name}

} // namespace

// Called on the class table and not on an object, so it checks for that table instead of using
// self. Index 1 is still taken by the table in MusicManager:getInstance(), hence the 1 taken off
// the count.
int lua_MusicManager_MusicManager_getInstance(lua_State* L)
{
    tolua_Error err;
    if (!tolua_isusertable(L, 1, kType, 0, &err))
        binding_support::raiseTypeError(L, "lua_MusicManager_MusicManager_getInstance", &err);
    int given = lua_gettop(L) - 1;
    if (given != 0)
        binding_support::raiseWrongCount(L, binding_support::CountFormat::Static, "MusicManager:getInstance", given, 0);
    MusicManager* m = MusicManager::getInstance();
    // Without an object the script gets nil, which it can test for, rather than a userdata around
    // a null pointer.
    if (!m) {
        lua_pushnil(L);
        return 1;
    }
    // _luaID is passed by address, so the call can write to the object's own field.
    object_push_by_refid(L, static_cast<int>(m->_ID), &m->_luaID, m, kType);
    return 1;
}

// Written out because the second argument may be left out, which callWithArgument does not allow:
// playBgMusic("a.mp3") passes false for `loop`, playBgMusic("a.mp3", true) passes true.
int lua_MusicManager_MusicManager_playBgMusic(lua_State* L)
{
    const Names n = MM_NAMES(playBgMusic);
    MusicManager* m = self(L, n.function);
    int given = lua_gettop(L) - 1;
    if (given != 1 && given != 2)
        binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, n.lua, given, 1);
    std::string path;
    bool loop = false;
    // Index 3 is read only when it was given, otherwise `loop` keeps its false. An explicit nil
    // counts as given and goes to the reader.
    if (!luaval_to_std_string(L, 2, &path, n.lua) || (given == 2 && !luaval_to_boolean(L, 3, &loop, n.lua)))
        invalidArguments(L, n.function);
    m->playBgMusic(path, loop);
    return returnSelf(L);
}

int lua_MusicManager_MusicManager_preloadBgMusic(lua_State* L)
{
    return callWithString(L, MM_NAMES(preloadBgMusic), &MusicManager::preloadBgMusic);
}

int lua_MusicManager_MusicManager_StopBgMusic(lua_State* L)
{
    return callNoArgument(L, MM_NAMES(StopBgMusic), &MusicManager::StopBgMusic);
}

int lua_MusicManager_MusicManager_StopAllEffect(lua_State* L)
{
    return callNoArgument(L, MM_NAMES(StopAllEffect), &MusicManager::StopAllEffect);
}

int lua_MusicManager_MusicManager_preloadEffect(lua_State* L)
{
    return callWithString(L, MM_NAMES(preloadEffect), &MusicManager::preloadEffect);
}

// For m:PlayEffect("hit.mp3") the helper finds m at index 1 and the name at 2, calls the method
// with that name and returns m.
int lua_MusicManager_MusicManager_PlayEffect(lua_State* L)
{
    return callWithString(L, MM_NAMES(PlayEffect), &MusicManager::PlayEffect);
}

int lua_MusicManager_MusicManager_PlayPeopleEffect(lua_State* L)
{
    return callWithString(L, MM_NAMES(PlayPeopleEffect), &MusicManager::PlayPeopleEffect);
}

int lua_MusicManager_MusicManager_GetPlayingMusic(lua_State* L)
{
    const Names n = MM_NAMES(GetPlayingMusic);
    MusicManager* m = self(L, n.function);
    requireCount(L, n.lua, 0);
    // The local keeps the text alive while it is pushed. Lua makes its own copy, so the string may
    // go when this returns; the copy ends at the first zero byte, if there is one.
    std::string music = m->GetPlayingMusic();
    tolua_pushstring(L, music.c_str());
    return 1;
}

// The method returns nothing in spite of its name, so the script gets the object back here and
// reads single settings through the getters.
int lua_MusicManager_MusicManager_GetSettingIni(lua_State* L)
{
    return callNoArgument(L, MM_NAMES(GetSettingIni), &MusicManager::GetSettingIni);
}

int lua_MusicManager_MusicManager_SaveSettingIni(lua_State* L)
{
    return callNoArgument(L, MM_NAMES(SaveSettingIni), &MusicManager::SaveSettingIni);
}

int lua_MusicManager_MusicManager_SetBgSoundVolume(lua_State* L)
{
    return callWithNumber(L, MM_NAMES(SetBgSoundVolume), &MusicManager::SetBgSoundVolume);
}

int lua_MusicManager_MusicManager_GetBgSoundVolume(lua_State* L)
{
    return getValue(L, MM_NAMES(GetBgSoundVolume), &MusicManager::GetBgSoundVolume);
}

int lua_MusicManager_MusicManager_SetEffectSoundVolume(lua_State* L)
{
    return callWithNumber(L, MM_NAMES(SetEffectSoundVolume), &MusicManager::SetEffectSoundVolume);
}

int lua_MusicManager_MusicManager_GetEffectSoundVolume(lua_State* L)
{
    return getValue(L, MM_NAMES(GetEffectSoundVolume), &MusicManager::GetEffectSoundVolume);
}

int lua_MusicManager_MusicManager_SetPeopleEffectSoundVolume(lua_State* L)
{
    return callWithNumber(L, MM_NAMES(SetPeopleEffectSoundVolume), &MusicManager::SetPeopleEffectSoundVolume);
}

int lua_MusicManager_MusicManager_GetPeopleEffectSoundVolume(lua_State* L)
{
    return getValue(L, MM_NAMES(GetPeopleEffectSoundVolume), &MusicManager::GetPeopleEffectSoundVolume);
}

int lua_MusicManager_MusicManager_SetTTSSoundVolume(lua_State* L)
{
    return callWithNumber(L, MM_NAMES(SetTTSSoundVolume), &MusicManager::SetTTSSoundVolume);
}

// Scripts call the method by exactly this spelling. Changing it means changing the C++ method, the
// entry in the registration table and the scripts together.
int lua_MusicManager_MusicManager_GetTTSSoundVomume(lua_State* L)
{
    return getValue(L, MM_NAMES(GetTTSSoundVomume), &MusicManager::GetTTSSoundVomume);
}

// Speed and pitch go through the integer reader, unlike the volumes, which are floats.
int lua_MusicManager_MusicManager_SetTTSSpeed(lua_State* L)
{
    return callWithInt(L, MM_NAMES(SetTTSSpeed), &MusicManager::SetTTSSpeed);
}

int lua_MusicManager_MusicManager_GetTTSSpeed(lua_State* L)
{
    return getValue(L, MM_NAMES(GetTTSSpeed), &MusicManager::GetTTSSpeed);
}

int lua_MusicManager_MusicManager_SetTTSPitch(lua_State* L)
{
    return callWithInt(L, MM_NAMES(SetTTSPitch), &MusicManager::SetTTSPitch);
}

int lua_MusicManager_MusicManager_GetTTSPitch(lua_State* L)
{
    return getValue(L, MM_NAMES(GetTTSPitch), &MusicManager::GetTTSPitch);
}

int lua_MusicManager_MusicManager_SetFinger(lua_State* L)
{
    return callWithInt(L, MM_NAMES(SetFinger), &MusicManager::SetFinger);
}

int lua_MusicManager_MusicManager_GetFinger(lua_State* L)
{
    return getValue(L, MM_NAMES(GetFinger), &MusicManager::GetFinger);
}

int lua_MusicManager_MusicManager_SetImage(lua_State* L)
{
    return callWithInt(L, MM_NAMES(SetImage), &MusicManager::SetImage);
}

int lua_MusicManager_MusicManager_GetImage(lua_State* L)
{
    return getValue(L, MM_NAMES(GetImage), &MusicManager::GetImage);
}

int lua_MusicManager_MusicManager_SetWindowsSizeType(lua_State* L)
{
    return callWithInt(L, MM_NAMES(SetWindowsSizeType), &MusicManager::SetWindowsSizeType);
}

int lua_MusicManager_MusicManager_GetWindowsSizeType(lua_State* L)
{
    return getValue(L, MM_NAMES(GetWindowsSizeType), &MusicManager::GetWindowsSizeType);
}

int lua_MusicManager_MusicManager_SetIsOpenBgSound(lua_State* L)
{
    return callWithBool(L, MM_NAMES(SetIsOpenBgSound), &MusicManager::SetIsOpenBgSound);
}

int lua_MusicManager_MusicManager_GetIsOpenBgSound(lua_State* L)
{
    return getValue(L, MM_NAMES(GetIsOpenBgSound), &MusicManager::GetIsOpenBgSound);
}

int lua_MusicManager_MusicManager_SetIsOpenEffectSound(lua_State* L)
{
    return callWithBool(L, MM_NAMES(SetIsOpenEffectSound), &MusicManager::SetIsOpenEffectSound);
}

int lua_MusicManager_MusicManager_GetIsOpenEffectSound(lua_State* L)
{
    return getValue(L, MM_NAMES(GetIsOpenEffectSound), &MusicManager::GetIsOpenEffectSound);
}

int lua_MusicManager_MusicManager_SetIsOpenPeopleEffectSound(lua_State* L)
{
    return callWithBool(L, MM_NAMES(SetIsOpenPeopleEffectSound), &MusicManager::SetIsOpenPeopleEffectSound);
}

int lua_MusicManager_MusicManager_GetIsOpenPeopleEffectSound(lua_State* L)
{
    return getValue(L, MM_NAMES(GetIsOpenPeopleEffectSound), &MusicManager::GetIsOpenPeopleEffectSound);
}

int lua_MusicManager_MusicManager_SetIsOpenTTSSound(lua_State* L)
{
    return callWithBool(L, MM_NAMES(SetIsOpenTTSSound), &MusicManager::SetIsOpenTTSSound);
}

int lua_MusicManager_MusicManager_GetIsOpenTTSSound(lua_State* L)
{
    return getValue(L, MM_NAMES(GetIsOpenTTSSound), &MusicManager::GetIsOpenTTSSound);
}

// Adds the class to whatever module is open on the stack, so the caller must have begun one, as
// lua_MusicManager_register_all does.
int lua_register_MusicManager(lua_State* L)
{
    // The type has to be known to tolua before a class is built on it.
    tolua_usertype(L, kType);
    // "cc.Ref" is the base class, so its methods can be called on the object too. The null stands
    // for no collector: Lua's garbage collection does not delete the C++ object.
    tolua_cclass(L, kType, kType, "cc.Ref", nullptr);
    tolua_beginmodule(L, kType);
    // What scripts can call is decided here: a binding without a row compiles but stays out of
    // their reach. The name in a row should match the one in its MM_NAMES, or errors will speak of
    // a function the script did not call.
    const struct
    {
        const char* name;
        lua_CFunction function;
    } functions[] = {
        {"getInstance", lua_MusicManager_MusicManager_getInstance},
        {"playBgMusic", lua_MusicManager_MusicManager_playBgMusic},
        {"preloadBgMusic", lua_MusicManager_MusicManager_preloadBgMusic},
        {"StopBgMusic", lua_MusicManager_MusicManager_StopBgMusic},
        {"StopAllEffect", lua_MusicManager_MusicManager_StopAllEffect},
        {"preloadEffect", lua_MusicManager_MusicManager_preloadEffect},
        {"PlayEffect", lua_MusicManager_MusicManager_PlayEffect},
        {"PlayPeopleEffect", lua_MusicManager_MusicManager_PlayPeopleEffect},
        {"GetPlayingMusic", lua_MusicManager_MusicManager_GetPlayingMusic},
        {"GetSettingIni", lua_MusicManager_MusicManager_GetSettingIni},
        {"SaveSettingIni", lua_MusicManager_MusicManager_SaveSettingIni},
        {"SetBgSoundVolume", lua_MusicManager_MusicManager_SetBgSoundVolume},
        {"GetBgSoundVolume", lua_MusicManager_MusicManager_GetBgSoundVolume},
        {"SetEffectSoundVolume", lua_MusicManager_MusicManager_SetEffectSoundVolume},
        {"GetEffectSoundVolume", lua_MusicManager_MusicManager_GetEffectSoundVolume},
        {"SetPeopleEffectSoundVolume", lua_MusicManager_MusicManager_SetPeopleEffectSoundVolume},
        {"GetPeopleEffectSoundVolume", lua_MusicManager_MusicManager_GetPeopleEffectSoundVolume},
        {"SetTTSSoundVolume", lua_MusicManager_MusicManager_SetTTSSoundVolume},
        {"GetTTSSoundVomume", lua_MusicManager_MusicManager_GetTTSSoundVomume},
        {"SetTTSSpeed", lua_MusicManager_MusicManager_SetTTSSpeed},
        {"GetTTSSpeed", lua_MusicManager_MusicManager_GetTTSSpeed},
        {"SetTTSPitch", lua_MusicManager_MusicManager_SetTTSPitch},
        {"GetTTSPitch", lua_MusicManager_MusicManager_GetTTSPitch},
        {"SetFinger", lua_MusicManager_MusicManager_SetFinger},
        {"GetFinger", lua_MusicManager_MusicManager_GetFinger},
        {"SetImage", lua_MusicManager_MusicManager_SetImage},
        {"GetImage", lua_MusicManager_MusicManager_GetImage},
        {"SetWindowsSizeType", lua_MusicManager_MusicManager_SetWindowsSizeType},
        {"GetWindowsSizeType", lua_MusicManager_MusicManager_GetWindowsSizeType},
        {"SetIsOpenBgSound", lua_MusicManager_MusicManager_SetIsOpenBgSound},
        {"GetIsOpenBgSound", lua_MusicManager_MusicManager_GetIsOpenBgSound},
        {"SetIsOpenEffectSound", lua_MusicManager_MusicManager_SetIsOpenEffectSound},
        {"GetIsOpenEffectSound", lua_MusicManager_MusicManager_GetIsOpenEffectSound},
        {"SetIsOpenPeopleEffectSound", lua_MusicManager_MusicManager_SetIsOpenPeopleEffectSound},
        {"GetIsOpenPeopleEffectSound", lua_MusicManager_MusicManager_GetIsOpenPeopleEffectSound},
        {"SetIsOpenTTSSound", lua_MusicManager_MusicManager_SetIsOpenTTSSound},
        {"GetIsOpenTTSSound", lua_MusicManager_MusicManager_GetIsOpenTTSSound},
    };
    // The functions land in the class table opened above. The array may be a local, since Lua
    // keeps its own copy of each name.
    for (const auto& f : functions)
        tolua_function(L, f.name, f.function);
    tolua_endmodule(L);

    register_lua_type_names<MusicManager>("MusicManager", kType);
    return 1;
}

// Entry point for setting up the bindings on a Lua state. tolua_open comes first because the other
// calls rely on the tables it makes. The null module name stands for the global table, which makes
// the class a global for scripts. Each tolua_beginmodule pushes a table that its tolua_endmodule
// takes off again, so the pairs must stay nested.
int lua_MusicManager_register_all(lua_State* L)
{
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    lua_register_MusicManager(L);
    tolua_endmodule(L);
    return 1;
}
