// The Lua classes cc.Crypto, cc.Native, cc.HTTPRequest and cc.Network with
// their constants. Every binding reads fixed stack positions (statics from
// index 2) without type checks. Beyond that style: a missing string gives
// nil instead of reaching an operation, lengths are clamped to the strings
// they describe, and a request receiver must be a live HTTPRequest.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "extensions/ExtensionModules.h"
#include "extensions/crypto/Crypto.h"
#include "extensions/native/Native.h"
#include "extensions/http/HTTPRequest.h"
#include "script/BindingSupport.h"
#include "script/LuaCallback.h"
#include "script/registry/ObjectRegistry.h"
#include "script/xxtea.h"
#include "script/conversions/LuaBasicConversions.h"

using cocos2d::extra::Crypto;
using cocos2d::extra::HTTPRequest;
using cocos2d::extra::Native;

namespace {

// A string argument with its byte length; data is null when the value is
// neither a string nor a number (a number is turned into its text).
struct Bytes
{
    const char* data = nullptr;
    size_t length = 0;
};

// The pointer belongs to Lua and stays good while the value is on the stack, so a binding uses it
// before it returns. The length counts every byte, zero bytes included, which lets binary data
// pass through unharmed.
Bytes bytesAt(lua_State* L, int index)
{
    Bytes bytes;
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        bytes.data = lua_tolstring(L, index, &bytes.length);
    return bytes;
}

// A length argument (tolua_tonumber, truncated) limited to the bytes there
// are: a negative or missing length is 0, a longer one the string's length.
size_t clampedLength(lua_State* L, int index, size_t available)
{
    const lua_Number requested = tolua_tonumber(L, index, 0);
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // ends up as 0.
    if (!(requested > 0))
        return 0;
    // The comparison is made on numbers, before the cast, because casting a value beyond the range
    // of size_t would be undefined. With 5 bytes available, a request for 3.7 gives 3, one for 9
    // gives 5, and -1 has already given 0.
    return requested < static_cast<lua_Number>(available) ? static_cast<size_t>(requested) : available;
}

// ---- cc.Crypto --------------------------------------------------------------

int crypto_getAES256KeyLength(lua_State* L)
{
    tolua_pushnumber(L, Crypto::getAES256KeyLength());
    return 1;
}

// No AES cipher is built in: the key length is 0, so nothing is looked at.
int crypto_AES256(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

using XXTEA = unsigned char* (*)(const unsigned char*, unsigned int, const unsigned char*, unsigned int,
                                 unsigned int*);

// Shared by both XXTEA directions, which differ only in the cipher function passed in. The script
// gives data, data length, key and key length at positions 2 to 5. Both lengths are clamped, so
// the cipher is not told of more bytes than a string holds, while a script may still use just the
// front part of one.
int pushXXTEA(lua_State* L, XXTEA cipher)
{
    const Bytes data = bytesAt(L, 2);
    const Bytes key = bytesAt(L, 4);
    if (!data.data || !key.data) {
        lua_pushnil(L);
        return 1;
    }
    const size_t dataLength = clampedLength(L, 3, data.length);
    const size_t keyLength = clampedLength(L, 5, key.length);
    unsigned int resultLength = 0;
    unsigned char* result =
        cipher(reinterpret_cast<const unsigned char*>(data.data), static_cast<unsigned int>(dataLength),
               reinterpret_cast<const unsigned char*>(key.data), static_cast<unsigned int>(keyLength),
               &resultLength);
    // A null result and an empty one look the same to the script: nil. It cannot tell a failed
    // decryption from one that yields no bytes.
    if (result && resultLength > 0)
        paced_string_to_luaval(L, reinterpret_cast<const char*>(result), resultLength);
    else
        lua_pushnil(L);
    // The cipher's buffer is released here for both branches, once the push is done with its
    // bytes; free accepts null, so a failed cipher needs no case of its own.
    std::free(result);
    return 1;
}

int crypto_encryptXXTEA(lua_State* L)
{
    return pushXXTEA(L, xxtea_encrypt);
}

int crypto_decryptXXTEA(lua_State* L)
{
    return pushXXTEA(L, xxtea_decrypt);
}

int crypto_encodeBase64(lua_State* L)
{
    const Bytes input = bytesAt(L, 2);
    // A missing string becomes length 0 and shares the nil answer with an empty string and a zero
    // or missing length argument. The length at position 3 is therefore required for any output.
    const size_t length = input.data ? clampedLength(L, 3, input.length) : 0;
    if (length == 0) {
        lua_pushnil(L);
        return 1;
    }
    // For 5 bytes the room is (5 + 2) / 3 * 4 + 1 = 9: two groups of four characters and the zero.
    // The nothrow form turns a failed allocation into nil instead of an exception that would have
    // to pass through Lua's own frames.
    std::unique_ptr<char[]> text(new (std::nothrow) char[Crypto::encodeBase64Len(length)]);
    if (!text) {
        lua_pushnil(L);
        return 1;
    }
    const size_t written =
        Crypto::encodeBase64(reinterpret_cast<const unsigned char*>(input.data), length, text.get());
    // encodeBase64 counts the terminating zero, so 5 bytes give 9 and the script gets the 8
    // characters before it.
    paced_string_to_luaval(L, text.get(), written - 1);
    return 1;
}

int crypto_decodeBase64(lua_State* L)
{
    const Bytes input = bytesAt(L, 2);
    // Unlike the encoder this takes no length from the script: the string's own length bounds the
    // search for the prefix, and padding ends it. For "QUI=" the count is 3, the room (3 + 3) / 4
    // * 3 + 1 = 4, and the two bytes "AB" come out.
    const size_t count = input.data ? Crypto::base64Prefix(input.data, input.length) : 0;
    std::unique_ptr<unsigned char[]> bytes(count ? new (std::nothrow) unsigned char[Crypto::decodeBase64Len(count)]
                                                 : nullptr);
    const size_t written = bytes ? Crypto::decodeBase64(input.data, count, bytes.get()) : 0;
    if (written == 0)
        lua_pushnil(L);
    else
        paced_string_to_luaval(L, reinterpret_cast<const char*>(bytes.get()), written);
    return 1;
}

int crypto_MD5(lua_State* L)
{
    const Bytes input = bytesAt(L, 2);
    if (!input.data) {
        lua_pushnil(L);
        return 1;
    }
    const bool raw = tolua_toboolean(L, 3, 0) != 0;
    unsigned char digest[Crypto::kMD5Length];
    Crypto::MD5(input.data, std::strlen(input.data), digest);
    // A raw digest may contain zero bytes, so it is pushed with its explicit size of 16; the
    // hexadecimal text has none and can go as a plain C string.
    if (raw)
        lua_pushlstring(L, reinterpret_cast<const char*>(digest), sizeof(digest));
    else
        lua_pushstring(L, Crypto::hex(digest, sizeof(digest)).c_str());
    return 1;
}

int crypto_MD5File(lua_State* L)
{
    const char* path = tolua_tostring(L, 2, nullptr);
    unsigned char digest[Crypto::kMD5Length];
    // The null check comes first, so MD5File is not called without a path. The digest array starts
    // uninitialised and is read only after a true answer; a false one leads to nil.
    if (path && Crypto::MD5File(path, digest))
        lua_pushstring(L, Crypto::hex(digest, sizeof(digest)).c_str());
    else
        lua_pushnil(L);
    return 1;
}

// ---- cc.Native --------------------------------------------------------------

int native_showActivityIndicator(lua_State*)
{
    Native::showActivityIndicator();
    return 0;
}

int native_hideActivityIndicator(lua_State*)
{
    Native::hideActivityIndicator();
    return 0;
}

int native_createAlert(lua_State* L)
{
    Native::createAlert(tolua_tostring(L, 2, nullptr), tolua_tostring(L, 3, nullptr),
                        tolua_tostring(L, 4, nullptr));
    return 0;
}

int native_addAlertButton(lua_State* L)
{
    tolua_pushnumber(L, Native::addAlertButton(tolua_tostring(L, 2, nullptr)));
    return 1;
}

int native_showAlert(lua_State* L)
{
    // The function (if any) is released after its one call.
    int handler = 0;
    binding_support::readHandler(L, 2, &handler);
    // The call may come after this binding has returned, so the callback builds its table on the
    // state it is handed and not on L, which may be a coroutine that is gone by then.
    Native::showAlert(binding_support::onceCallback<void(int)>(handler, [](lua_State* main, int buttonIndex) {
        lua_createtable(main, 0, 2);
        lua_pushstring(main, "clicked");
        // lua_setfield pops the value it stores, so the table is back on top after each pair and
        // -2 fits the next value too. The final return of 1 matches the one table left on the
        // stack.
        lua_setfield(main, -2, "action");
        lua_pushinteger(main, buttonIndex);
        lua_setfield(main, -2, "buttonIndex");
        return 1;
    }));
    return 0;
}

int native_cancelAlert(lua_State*)
{
    Native::cancelAlert();
    return 0;
}

int native_getOpenUDID(lua_State* L)
{
    tolua_pushstring(L, Native::getOpenUDID().c_str());
    return 1;
}

int native_openURL(lua_State* L)
{
    Native::openURL(tolua_tostring(L, 2, nullptr));
    return 0;
}

int native_getInputText(lua_State* L)
{
    const std::string text = Native::getInputText(tolua_tostring(L, 2, nullptr), tolua_tostring(L, 3, nullptr),
                                                  tolua_tostring(L, 4, nullptr));
    tolua_pushstring(L, text.c_str());
    return 1;
}

int native_getDeviceName(lua_State* L)
{
    tolua_pushstring(L, Native::getDeviceName().c_str());
    return 1;
}

int native_vibrate(lua_State*)
{
    Native::vibrate();
    return 0;
}

// ---- cc.HTTPRequest ---------------------------------------------------------

// Pushed by object id: when the request is destroyed its userdata turns into
// a dead object, which every member binding refuses.
int pushRequest(lua_State* L, HTTPRequest* request)
{
    if (!request) {
        lua_pushnil(L);
        return 1;
    }
    object_push_by_refid(L, static_cast<int>(request->_ID), &request->_luaID, request, HTTPRequest::kLuaType);
    return 1;
}

// Common to cc.HTTPRequest.createWithUrl and cc.Network.createHTTPRequest: listener, URL and
// method at positions 2 to 4. The result can be null, and both callers must allow for that:
// pushRequest turns it into nil, but a call of start() has to be guarded.
HTTPRequest* createRequest(lua_State* L)
{
    // Released with the request.
    int listener = 0;
    binding_support::readHandler(L, 2, &listener);
    return HTTPRequest::createWithUrl(listener, tolua_tostring(L, 3, nullptr), binding_support::int32At(L, 4));
}

// Raising a Lua error leaves the binding at once, which is why the callers use the pointer without
// a null check. They call this before they build C++ objects of their own, since the jump of a Lua
// error may skip destructors.
HTTPRequest* receiver(lua_State* L, const char* cName)
{
    return binding_support::receiverOrRaise<HTTPRequest>(L, HTTPRequest::kLuaType, cName);
}

int request_createWithUrl(lua_State* L)
{
    return pushRequest(L, createRequest(L));
}

int request_setRequestUrl(lua_State* L)
{
    receiver(L, "lua_extra_HTTPRequest_setRequestUrl")->setRequestUrl(tolua_tostring(L, 2, nullptr));
    return 0;
}

int request_getRequestUrl(lua_State* L)
{
    tolua_pushstring(L, receiver(L, "lua_extra_HTTPRequest_getRequestUrl")->getRequestUrl().c_str());
    return 1;
}

int request_addRequestHeader(lua_State* L)
{
    receiver(L, "lua_extra_HTTPRequest_addRequestHeader")->addRequestHeader(tolua_tostring(L, 2, nullptr));
    return 0;
}

int request_addPOSTValue(lua_State* L)
{
    receiver(L, "lua_extra_HTTPRequest_addPOSTValue")
        ->addPOSTValue(tolua_tostring(L, 2, nullptr), tolua_tostring(L, 3, nullptr));
    return 0;
}

int request_setPOSTData(lua_State* L)
{
    HTTPRequest* request = receiver(L, "lua_extra_HTTPRequest_setPOSTData");
    const Bytes data = bytesAt(L, 2);
    // The byte length goes along, so zero bytes inside the data survive. A missing string arrives
    // as null with length 0, which discards the collected POST values and sets no new body.
    request->setPOSTData(data.data, data.length);
    return 0;
}

int request_addFormFile(lua_State* L)
{
    // A missing content type is replaced here by the generic binary one, because
    // HTTPRequest::addFormFile leaves out a part whose type is null. A missing name or path has no
    // such default, and the part is dropped.
    receiver(L, "lua_extra_HTTPRequest_addFormFile")
        ->addFormFile(tolua_tostring(L, 2, nullptr), tolua_tostring(L, 3, nullptr),
                      tolua_tostring(L, 4, "application/octet-stream"));
    return 0;
}

int request_addFormContents(lua_State* L)
{
    receiver(L, "lua_extra_HTTPRequest_addFormContents")
        ->addFormContents(tolua_tostring(L, 2, nullptr), tolua_tostring(L, 3, nullptr));
    return 0;
}

int request_setCookieString(lua_State* L)
{
    receiver(L, "lua_extra_HTTPRequest_setCookieString")->setCookieString(tolua_tostring(L, 2, nullptr));
    return 0;
}

int request_getCookieString(lua_State* L)
{
    tolua_pushstring(L, receiver(L, "lua_extra_HTTPRequest_getCookieString")->getCookieString().c_str());
    return 1;
}

int request_setAcceptEncoding(lua_State* L)
{
    receiver(L, "lua_extra_HTTPRequest_setAcceptEncoding")->setAcceptEncoding(binding_support::int32At(L, 2));
    return 0;
}

int request_setTimeout(lua_State* L)
{
    receiver(L, "lua_extra_HTTPRequest_setTimeout")->setTimeout(binding_support::int32At(L, 2));
    return 0;
}

int request_start(lua_State* L)
{
    tolua_pushboolean(L, receiver(L, "lua_extra_HTTPRequest_start")->start());
    return 1;
}

int request_cancel(lua_State* L)
{
    receiver(L, "lua_extra_HTTPRequest_cancel")->cancel();
    return 0;
}

int request_getState(lua_State* L)
{
    tolua_pushnumber(L, receiver(L, "lua_extra_HTTPRequest_getState")->getState());
    return 1;
}

int request_getResponseStatusCode(lua_State* L)
{
    tolua_pushnumber(L, receiver(L, "lua_extra_HTTPRequest_getResponseStatusCode")->getResponseStatusCode());
    return 1;
}

int request_getResponseHeadersString(lua_State* L)
{
    const std::string headers = receiver(L, "lua_extra_HTTPRequest_getResponseHeadersString")->getResponseHeadersString();
    tolua_pushstring(L, headers.c_str());
    return 1;
}

int request_getResponseString(lua_State* L)
{
    const std::string text = receiver(L, "lua_extra_HTTPRequest_getResponseString")->getResponseString();
    // Up to its first zero byte, as before.
    paced_string_to_luaval(L, text.c_str(), std::strlen(text.c_str()));
    return 1;
}

int request_getResponseData(lua_State* L)
{
    HTTPRequest* request = receiver(L, "lua_extra_HTTPRequest_getResponseData");
    paced_string_to_luaval(L, request->getResponseDataBytes(), request->getResponseDataLength());
    return 1;
}

int request_getResponseDataLength(lua_State* L)
{
    tolua_pushnumber(L, static_cast<lua_Number>(
                            receiver(L, "lua_extra_HTTPRequest_getResponseDataLength")->getResponseDataLength()));
    return 1;
}

int request_saveResponseData(lua_State* L)
{
    // Answers the number of bytes written. 0 stands for a missing path, a failed write and an
    // empty body alike; getResponseDataLength tells the last case from the others.
    tolua_pushnumber(L, receiver(L, "lua_extra_HTTPRequest_saveResponseData")
                            ->saveResponseData(tolua_tostring(L, 2, nullptr)));
    return 1;
}

int request_getErrorCode(lua_State* L)
{
    // The value is libcurl's result code: 0 means that the transfer itself succeeded, whatever
    // HTTP status the server sent.
    tolua_pushnumber(L, receiver(L, "lua_extra_HTTPRequest_getErrorCode")->getErrorCode());
    return 1;
}

int request_getErrorMessage(lua_State* L)
{
    tolua_pushstring(L, receiver(L, "lua_extra_HTTPRequest_getErrorMessage")->getErrorMessage().c_str());
    return 1;
}

// ---- cc.Network -------------------------------------------------------------

int network_true(lua_State* L)
{
    tolua_pushboolean(L, 1);
    return 1;
}

int network_getInternetConnectionStatus(lua_State* L)
{
    tolua_pushnumber(L, 0); // kCCNetworkStatusNotReachable
    return 1;
}

int network_createHTTPRequest(lua_State* L)
{
    HTTPRequest* request = createRequest(L);
    // Starting before the push does not reach the listener early: start() only hands the transfer
    // to a worker and schedules update(), so the first event waits for the scheduler's next run.
    if (request)
        request->start();
    return pushRequest(L, request);
}

void registerClass(lua_State* L, const char* name, const char* base, const luaL_Reg* methods)
{
    // Type name and script name are the same here. The null collector means that Lua's garbage
    // collection does not delete the C++ object behind a userdata of the class.
    tolua_cclass(L, name, name, base, nullptr);
    tolua_beginmodule(L, name);
    // The table carries no count: the loop ends at a null name, so each method table needs its
    // {nullptr, nullptr} row last.
    for (const luaL_Reg* method = methods; method->name; ++method)
        tolua_function(L, method->name, method->func);
    tolua_endmodule(L);
}

void registerConstants(lua_State* L, std::initializer_list<std::pair<const char*, int>> constants)
{
    // tolua_constant writes into the module that is open at the time of the call. Both lists below
    // are registered between classes, with just "cc" open, so scripts read
    // cc.kCCHTTPRequestMethodGET and not a member of HTTPRequest.
    for (const auto& constant : constants)
        tolua_constant(L, constant.first, constant.second);
}

} // namespace

int lua_extra_register_all(lua_State* L)
{
    static const luaL_Reg kCrypto[] = {
        {"getAES256KeyLength", crypto_getAES256KeyLength},
        {"encryptAES256", crypto_AES256},
        {"decryptAES256", crypto_AES256},
        {"encryptXXTEA", crypto_encryptXXTEA},
        {"decryptXXTEA", crypto_decryptXXTEA},
        {"encodeBase64", crypto_encodeBase64},
        {"decodeBase64", crypto_decodeBase64},
        {"MD5", crypto_MD5},
        {"MD5File", crypto_MD5File},
        {nullptr, nullptr},
    };
    static const luaL_Reg kNative[] = {
        {"showActivityIndicator", native_showActivityIndicator},
        {"hideActivityIndicator", native_hideActivityIndicator},
        {"createAlert", native_createAlert},
        {"addAlertButton", native_addAlertButton},
        {"showAlert", native_showAlert},
        {"cancelAlert", native_cancelAlert},
        {"getOpenUDID", native_getOpenUDID},
        {"openURL", native_openURL},
        {"getInputText", native_getInputText},
        {"getDeviceName", native_getDeviceName},
        {"vibrate", native_vibrate},
        {nullptr, nullptr},
    };
    static const luaL_Reg kHTTPRequest[] = {
        {"createWithUrl", request_createWithUrl},
        {"setRequestUrl", request_setRequestUrl},
        {"getRequestUrl", request_getRequestUrl},
        {"addRequestHeader", request_addRequestHeader},
        {"addPOSTValue", request_addPOSTValue},
        {"setPOSTData", request_setPOSTData},
        {"addFormFile", request_addFormFile},
        {"addFormContents", request_addFormContents},
        {"setCookieString", request_setCookieString},
        {"getCookieString", request_getCookieString},
        {"setAcceptEncoding", request_setAcceptEncoding},
        {"setTimeout", request_setTimeout},
        {"start", request_start},
        {"cancel", request_cancel},
        {"getState", request_getState},
        {"getResponseStatusCode", request_getResponseStatusCode},
        {"getResponseHeadersString", request_getResponseHeadersString},
        {"getResponseString", request_getResponseString},
        {"getResponseData", request_getResponseData},
        {"getResponseDataLength", request_getResponseDataLength},
        {"saveResponseData", request_saveResponseData},
        {"getErrorCode", request_getErrorCode},
        {"getErrorMessage", request_getErrorMessage},
        {nullptr, nullptr},
    };
    static const luaL_Reg kNetwork[] = {
        {"isLocalWiFiAvailable", network_true},
        {"isInternetConnectionAvailable", network_true},
        {"isHostNameReachable", network_true},
        {"getInternetConnectionStatus", network_getInternetConnectionStatus},
        {"createHTTPRequest", network_createHTTPRequest},
        {nullptr, nullptr},
    };

    tolua_open(L);
    // The metatables have to exist before tolua_cclass looks them up by name and links each to its
    // base; "cc.Ref" is in the list as the base of HTTPRequest.
    for (const char* type : {"cc.Ref", "Network", "Crypto", "Native", "HTTPRequest"})
        tolua_usertype(L, type);
    // Reuses a global "cc" table when there is one, so other modules that register into "cc" keep
    // their entries.
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    registerClass(L, "Crypto", "", kCrypto);
    registerClass(L, "Native", "", kNative);
    registerConstants(L, {{"kCCHTTPRequestMethodGET", cocos2d::extra::kCCHTTPRequestMethodGET},
                          {"kCCHTTPRequestMethodPOST", cocos2d::extra::kCCHTTPRequestMethodPOST},
                          {"kCCHTTPRequestAcceptEncodingIdentity", cocos2d::extra::kCCHTTPRequestAcceptEncodingIdentity},
                          {"kCCHTTPRequestAcceptEncodingGzip", cocos2d::extra::kCCHTTPRequestAcceptEncodingGzip},
                          {"kCCHTTPRequestAcceptEncodingDeflate", cocos2d::extra::kCCHTTPRequestAcceptEncodingDeflate},
                          {"kCCHTTPRequestStateIdle", cocos2d::extra::kCCHTTPRequestStateIdle},
                          {"kCCHTTPRequestStateCleared", cocos2d::extra::kCCHTTPRequestStateCleared},
                          {"kCCHTTPRequestStateInProgress", cocos2d::extra::kCCHTTPRequestStateInProgress},
                          {"kCCHTTPRequestStateCompleted", cocos2d::extra::kCCHTTPRequestStateCompleted},
                          {"kCCHTTPRequestStateCancelled", cocos2d::extra::kCCHTTPRequestStateCancelled},
                          {"kCCHTTPRequestStateFailed", cocos2d::extra::kCCHTTPRequestStateFailed}});
    // With "cc.Ref" as base, the methods of that class are also found on a request; the other
    // classes here have an empty base name and stand alone.
    registerClass(L, "HTTPRequest", "cc.Ref", kHTTPRequest);
    registerConstants(L, {{"kCCNetworkStatusNotReachable", 0},
                          {"kCCNetworkStatusReachableViaWiFi", 1},
                          {"kCCNetworkStatusReachableViaWWAN", 2}});
    registerClass(L, "Network", "", kNetwork);
    tolua_endmodule(L);
    return 1;
}
