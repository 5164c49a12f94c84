/*
 * Turns calls the scripts make on the `MemComm` table into calls on NetworkCommunicate,
 * CPlatformAdaptManage, CImageManager and the package request token. Each binding checks its Lua
 * arguments, makes one native call and answers through ReturnCode. The codes have no common
 * meaning: 0 is success for RequestEvent and HttpGetUrl but a refusal for ConnectServer and the
 * speech functions, so each binding has to be read on its own. Network results arrive later
 * through script callbacks, not through these numbers.
 */
#include "game/memcomm/MemoryCommunicate.h"

#include <string>

#include "game/memcomm/ImageManager.h"
#include "game/memcomm/NetworkCommunicate.h"
#include "game/tcpclient/BasePackage.h"
#include "game/tcpclient/NetAssert.h"
#include "game/pb/WireNumbers.h"
#include "game/services/PlatformAdaptManage.h"
#include "platform/Iconv.h"
#include "script/conversions/LuaBasicConversions.h"

extern "C" {
#include "lauxlib.h"
}

// Each function reads all of its arguments before it calls native code that
// may call back into Lua, and pushes exactly one number.

namespace {

// Returns 1 to Lua as the count of pushed results, whatever `code` is, so a binding can end with
// `return ReturnCode(...)`.
int ReturnCode(lua_State* L, int code)
{
    lua_pushinteger(L, code);
    return 1;
}

// Answers 0 for a wrong argument count, 100 for an argument that does not convert, and 1 once the
// request is handed over. The 1 does not mean connected: an unresolved host or a failed connect is
// reported to the scripts separately.
int MemComm_ConnectServer(lua_State* L)
{
    if (lua_gettop(L) != 3)
        return ReturnCode(L, 0);
    std::string host;
    unsigned short port = 0;
    int unused = 0;
    // The third argument must convert to an integer although its value goes nowhere, so scripts
    // have to keep passing one.
    if (!luaval_to_std_string(L, 1, &host) || !luaval_to_ushort(L, 2, &port) || !luaval_to_int32(L, 3, &unused))
        return ReturnCode(L, 100);
    NetworkCommunicate::getInstance()->ConnectServer(host, port);
    return ReturnCode(L, 1);
}

int MemComm_RequestEvent(lua_State* L)
{
    unsigned short command = 0;
    int length = 0;
    if (!luaval_to_ushort(L, 1, &command) || !luaval_to_int32(L, 2, &length))
        return ReturnCode(L, 1);
    const int dataType = lua_type(L, 3);
    if (dataType != LUA_TNIL && dataType != LUA_TSTRING && dataType != LUA_TNUMBER)
        return ReturnCode(L, 1); // an absent third argument is LUA_TNONE
    size_t available = 0;
    // Nil gives a null pointer with `available` still 0, so only length 0 passes the check below.
    // A number is converted to its text in place, and that text is what gets sent.
    const char* data = dataType == LUA_TNIL ? nullptr : lua_tolstring(L, 3, &available);
    // The script's length may be shorter than the string but never longer: with "abc", 2 sends two
    // bytes, while 5 is refused because only 3 are available. Negative values are rejected before
    // the casts to unsigned types.
    if (length < 0 || static_cast<size_t>(length) > available || static_cast<uint32_t>(length) > kPackageMaxPayload)
        return ReturnCode(L, 1);
    // Copies the bytes; calls no Lua.
    const int queued = NetworkCommunicate::getInstance()->RequestEvent(command, data, length);
    NET_ASSERT(queued >= 0, "nRet>=0");
    // Inverts the native result: 1 (queued) becomes 0 for the scripts, and 0 (no connection or
    // full queue) becomes 1.
    return ReturnCode(L, queued == 1 ? 0 : 1);
}

int MemComm_ShutDownConnect(lua_State* L)
{
    NetworkCommunicate::getInstance()->ShutDownConnect();
    return ReturnCode(L, 0);
}

int MemComm_HttpGetUrl(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return ReturnCode(L, 1);
    std::string url;
    luaval_to_std_string(L, 1, &url);
    // Here 2 means the URL's scheme was refused and no query started, which keeps it apart from 1,
    // the wrong argument count.
    return ReturnCode(L, NetworkCommunicate::getInstance()->HttpGetUrl(url) ? 0 : 2);
}

// Reads the one text argument of a speech function, converted to GBK; a
// character GBK lacks is left out, the rest of the text still spoken.
bool SpeechText(lua_State* L, std::string* text)
{
    if (lua_gettop(L) != 1 || !luaval_to_std_string(L, 1, text))
        return false;
    // Empty text skips the conversion and is still passed on as a valid argument.
    if (!text->empty())
        *text = platform::utf8ToGbk(*text);
    return true;
}

// Shared body of the three speech bindings, which differ only in the adapter method their lambda
// calls. It answers 0 when the argument is unusable and otherwise 1, whatever the adapter does
// with the text.
template <typename Speak>
int SpeakWith(lua_State* L, Speak speak)
{
    std::string text;
    if (!SpeechText(L, &text))
        return ReturnCode(L, 0);
    speak(CPlatformAdaptManage::GetInstance(), text);
    return ReturnCode(L, 1);
}

int MemComm_TextToSound(lua_State* L)
{
    return SpeakWith(L, [](CPlatformAdaptManage* adapter, const std::string& text) { adapter->PlayTts(text, false); });
}

int MemComm_TextToSoundCache(lua_State* L)
{
    return SpeakWith(L, [](CPlatformAdaptManage* adapter, const std::string& text) { adapter->PlayTtsCache(text); });
}

int MemComm_SpecialTextToSound(lua_State* L)
{
    return SpeakWith(L,
                     [](CPlatformAdaptManage* adapter, const std::string& text) { adapter->PlayTtsSpecial(text, false); });
}

int MemComm_CreateWebView(lua_State* L)
{
    if (lua_gettop(L) == 1) {
        std::string unused;
        luaval_to_std_string(L, 1, &unused);
    }
    return ReturnCode(L, 0);
}

int MemComm_SetDrawImage(lua_State* L)
{
    int flag = 0;
    // Misuse answers -1 and leaves the switch unchanged. In the getter, 0 and 1 are real values,
    // so -1 is the one answer that signals an error there too.
    if (lua_gettop(L) != 1 || !luaval_to_int32(L, 1, &flag))
        return ReturnCode(L, -1);
    CImageManager::sharedImageManager()->SetDrawImage(flag != 0);
    return ReturnCode(L, 1);
}

int MemComm_GetDrawImage(lua_State* L)
{
    if (lua_gettop(L) != 0)
        return ReturnCode(L, -1);
    return ReturnCode(L, CImageManager::sharedImageManager()->GetDrawImage() ? 1 : 0);
}

int MemComm_SetRequestToken(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return ReturnCode(L, 1);
    // A non-number reads as 0, as lua_tointeger does; the number keeps its
    // low 16 bits, whatever its size.
    SetPackageRequestToken(wire::NumberToLow16(lua_tonumber(L, 1)));
    return ReturnCode(L, 0);
}

// The names are what scripts call, so renaming one breaks them. The null pair at the end tells
// luaL_register where to stop.
const luaL_Reg kMemCommFunctions[] = {
    {"ConnectServer", MemComm_ConnectServer},
    {"RequestEvent", MemComm_RequestEvent},
    {"ShutDownConnect", MemComm_ShutDownConnect},
    {"HttpGetUrl", MemComm_HttpGetUrl},
    {"TextToSound", MemComm_TextToSound},
    {"TextToSoundCache", MemComm_TextToSoundCache},
    {"SpecialTextToSound", MemComm_SpecialTextToSound},
    {"CreateWebView", MemComm_CreateWebView},
    {"SetDrawImage", MemComm_SetDrawImage},
    {"GetDrawImage", MemComm_GetDrawImage},
    {"SetRequestToken", MemComm_SetRequestToken},
    {nullptr, nullptr},
};

} // namespace

void lua_register_MemComm(lua_State* L)
{
    // luaL_register leaves the library table on the stack; going back to the saved top removes it.
    const int top = lua_gettop(L);
    luaL_register(L, "MemComm", kMemCommFunctions);
    lua_settop(L, top);
}
