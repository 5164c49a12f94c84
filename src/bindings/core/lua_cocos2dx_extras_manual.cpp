// Hand-written functions of the core classes other than nodes and scenes:
// lists, several results, overloads by argument types, asynchronous
// callbacks and objects that are not reference-counted.

#include <cstdlib>

#include "bindings/core/CoreConversions.h"
#include "bindings/core/ManualBindings.h"
#include "engine/2d/actions/ActionCamera.h"
#include "engine/2d/Camera.h"
#include "engine/2d/labels/Label.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteBatchNode.h"
#include "engine/base/Touch.h"
#include "engine/platform/Boxed.h"
#include "engine/platform/UserDefault.h"
#include "engine/2d/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "engine/tilemap/TMXLayer.h"
#include "engine/tilemap/TMXTiledMap.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/LuaCallback.h"
#include "script/LuaEngine.h"
#include "script/MainStateCall.h"

using namespace cocos2d;
using namespace manual_bindings;

namespace {

// Leaves one new table on top of the stack, so a caller can simply return 1. An empty vector gives
// an empty table, not nil.
template <class T>
void pushArray(lua_State* L, const std::vector<T*>& objects, const char* luaType)
{
    lua_newtable(L);
    int index = 1;
    for (T* object : objects) {
        // Nulls are skipped and the index moves only when something is stored, so the list has no
        // holes: a, null, b becomes 1 = a and 2 = b. A hole would make the length operator
        // unreliable in Lua.
        if (object == nullptr)
            continue;
        object_to_luaval(L, luaType, object);
        lua_rawseti(L, -2, index++);
    }
}

} // namespace

// Lives outside the unnamed namespace because lua_core_extend_SpriteBatchNode, in the drawing
// file, is what attaches it to the class.
int manual_bindings::spriteBatchGetDescendants(lua_State* L)
{
    constexpr char name[] = "cc.SpriteBatchNode:getDescendants";
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::B, name, 0);
    // No extra reference: the batch node keeps its sprites, and one that
    // nothing releases would outlive the batch forever.
    pushArray(L, receiverOrRaise<SpriteBatchNode>(L, "cc.SpriteBatchNode", name)->getDescendants(), "cc.Sprite");
    return 1;
}

namespace {

int viewGetAllTouches(lua_State* L)
{
    constexpr char name[] = "cc.GLView:getAllTouches";
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::B, name, 0);
    pushArray(L, receiverOrRaise<GLView>(L, "cc.GLView", name)->getAllTouches(), "cc.Touch");
    return 1;
}

// The number of arguments selects the form: one takes just the source point, three take viewport,
// source and destination. Any other count is reported against the longer form.
int cameraUnproject(lua_State* L)
{
    constexpr char name[] = "cc.Camera:unproject";
    const int argc = lua_gettop(L);
    if (argc == 2) {
        Camera* camera = receiverOrRaise<Camera>(L, "cc.Camera", name);
        Vec3 src;
        // tolua_error looks at its error record only when the message starts with #, so null can
        // be passed with this plain text. The call does not return.
        if (!luaval_to_vec3(L, 2, &src, name))
            tolua_error(L, "invalid arguments in function 'lua_cocos2dx_Camera_unproject'", nullptr);
        vec3_to_luaval(L, camera->unproject(src));
        return 1;
    }
    if (argc == 4) {
        Camera* camera = receiverOrRaise<Camera>(L, "cc.Camera", name);
        Size viewport;
        Vec3 src, dst;
        if (!luaval_to_size(L, 2, &viewport, name) || !luaval_to_vec3(L, 3, &src, name) ||
            !luaval_to_vec3(L, 4, &dst, name))
            return 0;
        // The script's third argument only gives dst its starting value. What the engine leaves in
        // dst goes back as the result.
        camera->unproject(viewport, &src, &dst);
        vec3_to_luaval(L, dst);
        return 1;
    }
    return raiseCountMessage(L, count_form::B, name, 3);
}

// The three numbers are both input and output: each is passed by address, and whatever the engine
// leaves there is returned in the same order, radius, zenith, azimuth.
int orbitCameraSphericalRadius(lua_State* L)
{
    constexpr char name[] = "cc.OrbitCamera:sphericalRadius";
    if (lua_gettop(L) != 4)
        return raiseCountMessage(L, count_form::B, name, 3);
    OrbitCamera* camera = receiverOrRaise<OrbitCamera>(L, "cc.OrbitCamera", name);
    float r = static_cast<float>(tolua_tonumber(L, 2, 0));
    float zenith = static_cast<float>(tolua_tonumber(L, 3, 0));
    float azimuth = static_cast<float>(tolua_tonumber(L, 4, 0));
    camera->sphericalRadius(&r, &zenith, &azimuth);
    lua_pushnumber(L, r);
    lua_pushnumber(L, zenith);
    lua_pushnumber(L, azimuth);
    return 3;
}

// The answer is the constant false. Only the argument count is looked at, so the receiver is not
// checked.
int applicationIsIOS64bit(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::B, "cc.Application:isIOS64bit", 0);
    lua_pushboolean(L, 0);
    return 1;
}

// cc.Label:createWithTTF(ttfConfig, text [, hAlignment [, maxLineWidth]]).
int labelCreateWithTTFConfig(lua_State* L)
{
    constexpr char name[] = "cc.Label:createWithTTF";
    const int argc = lua_gettop(L);
    // The class table counts as one value, so three to five values mean two to four arguments; the
    // message names the minimum, 2.
    if (argc < 3 || argc > 5)
        return raiseCountMessage(L, count_form::C, name, 2);
    TTFConfig config;
    std::string text;
    if (!luaval_to_ttfconfig(L, 2, &config, name) || !luaval_to_std_string(L, 3, &text, name))
        return 0;
    // The alignment falls back to 1 here but to 0 in the text form, so leaving it out does not
    // mean the same in both.
    const int alignment = int32At(L, 4, 1);
    const int maxLineWidth = int32At(L, 5, 0);
    object_to_luaval(L, "cc.Label",
                     Label::createWithTTF(config, text, static_cast<TextHAlignment>(alignment), maxLineWidth));
    return 1;
}

// cc.Label:createWithTTF(text, fontFile, size [, dimensions [, hAlignment [, vAlignment]]]);
// every other call goes to the configuration form.
int labelCreateWithTTF(lua_State* L)
{
    const int argc = lua_gettop(L);
    tolua_Error err;
    // These tests only answer yes or no and raise nothing; err is filled but not read. A trailing
    // 1 allows the argument to be absent. Text, font file and 24 make argc 4 and match; a
    // configuration table with a text makes argc 3 and does not.
    const bool textForm = argc >= 4 && argc <= 7 && tolua_isusertable(L, 1, "cc.Label", 0, &err) &&
                          tolua_isstring(L, 2, 0, &err) && tolua_isstring(L, 3, 0, &err) &&
                          tolua_isnumber(L, 4, 0, &err) && tolua_istable(L, 5, 1, &err) &&
                          tolua_isnumber(L, 6, 1, &err) && tolua_isnumber(L, 7, 1, &err);
    // Calls that match neither form end up here too, so their error messages are those of the
    // configuration form.
    if (!textForm)
        return labelCreateWithTTFConfig(L);
    const std::string text = textAt(L, 2);
    const std::string fontFile = textAt(L, 3);
    const float size = static_cast<float>(tolua_tonumber(L, 4, 0));
    Size dimensions = Size::ZERO;
    // Past the test above, argument 5 is either a table or absent. When absent, the dimensions
    // stay zero.
    if (lua_istable(L, 5))
        luaval_to_size(L, 5, &dimensions, "cc.Label:createWithTTF");
    const int hAlignment = int32At(L, 6, 0);
    const int vAlignment = int32At(L, 7, 0);
    object_to_luaval(L, "cc.Label",
                     Label::createWithTTF(text, fontFile, size, dimensions, static_cast<TextHAlignment>(hAlignment),
                                          static_cast<TextVAlignment>(vAlignment)));
    return 1;
}

// A successful call gives two results, the tile's id and its flags, whether or not the script
// passed flags.
int tmxLayerGetTileGIDAt(lua_State* L)
{
    constexpr char name[] = "cc.TMXLayer:getTileGIDAt";
    const int argc = lua_gettop(L);
    if (argc != 2 && argc != 3)
        return raiseCountMessage(L, count_form::B, name, 1);
    TMXLayer* layer = receiverOrRaise<TMXLayer>(L, "cc.TMXLayer", name);
    Vec2 position;
    if (!luaval_to_vec2(L, 2, &position, name))
        return 0;
    if (argc == 2) {
        // Without a flags argument the engine gets a null pointer and reports none, so the second
        // result is a fixed 0.
        lua_pushnumber(L, layer->getTileGIDAt(position, nullptr));
        lua_pushnumber(L, 0);
        return 2;
    }
    int flags = 0;
    if (!luaval_to_int32(L, 3, &flags, name))
        return 0;
    // Going through uint32_t keeps the bit pattern of a negative int, so a flag in the highest bit
    // survives the conversion.
    TMXTileFlags tileFlags = static_cast<TMXTileFlags>(static_cast<uint32_t>(flags));
    lua_pushnumber(L, layer->getTileGIDAt(position, &tileFlags));
    // The flags are pushed as unsigned: with only the highest bit set the script sees 2147483648
    // and not -2147483648.
    lua_pushnumber(L, static_cast<uint32_t>(tileFlags));
    return 2;
}

int tmxLayerSetTiles(lua_State* L)
{
    constexpr char name[] = "cc.TMXLayer:setTiles";
    if (lua_gettop(L) != 2)
        return raiseCountMessage(L, count_form::B, name, 1);
    TMXLayer* layer = receiverOrRaise<TMXLayer>(L, "cc.TMXLayer", name);
    // Anything but a table counts as length 0 and gets the same error as an empty table.
    const size_t count = lua_istable(L, 2) ? lua_objlen(L, 2) : 0;
    if (count == 0)
        return luaL_error(L, "Table's len equal 0");
    // The layer reads width x height ids from the array and frees it: a
    // shorter table is padded with empty tiles rather than read past its end.
    const Size& layerSize = layer->getLayerSize();
    // For a layer of 10 by 8 this gives 80 cells. A table of 50 ids then gets 80 slots, the last
    // 30 left at zero by calloc, while a table of 100 gets 100, so the copy loop below always
    // fits.
    const size_t cells = static_cast<size_t>(layerSize.width) * static_cast<size_t>(layerSize.height);
    auto* tiles = static_cast<uint32_t*>(std::calloc(std::max(count, cells), sizeof(uint32_t)));
    if (tiles == nullptr)
        return luaL_error(L, "Allocate uint32_t array in the lua_cocos2dx_TMXLayer_setTiles failed!");
    // Ids pass through a 64-bit integer, so one above 2147483647, such as 2147483649, keeps its
    // value where a signed 32-bit step could not hold it.
    for (size_t i = 0; i < count; ++i)
        tiles[i] = static_cast<uint32_t>(binding_support::toInt64(tolua_tofieldnumber(L, 2, int(i + 1), 0)));
    // Ownership moves to the layer with this call, so the array must be neither used nor freed
    // afterwards.
    layer->setTiles(tiles);
    return returnSelf(L);
}

// An id that cannot be converted ends the call without any result, so the map is not asked.
int tmxMapGetPropertiesForGID(lua_State* L)
{
    constexpr char name[] = "cc.TMXTiledMap:getPropertiesForGID";
    if (lua_gettop(L) != 2)
        return raiseCountMessage(L, count_form::B, name, 1);
    TMXTiledMap* map = receiverOrRaise<TMXTiledMap>(L, "cc.TMXTiledMap", name);
    int gid = 0;
    if (!luaval_to_int32(L, 2, &gid, name))
        return 0;
    ccvalue_to_luaval(L, map->getPropertiesForGID(gid));
    return 1;
}

// Returns to the script at once and without a result; the texture arrives later as the handler's
// only argument.
int textureCacheAddImageAsync(lua_State* L)
{
    constexpr char name[] = "cc.TextureCache:addImageAsync";
    if (lua_gettop(L) != 3)
        return raiseCountMessage(L, count_form::G, name, 2);
    TextureCache* cache = receiverOrRaise<TextureCache>(L, "cc.TextureCache", name);
    const std::string path = textAt(L, 2);
    int handler = 0;
    binding_support::readHandler(L, 3, &handler);
    // The callback pushes onto the state it is handed and must not capture L, since L may be a
    // coroutine that has ended by the time the image is loaded. Its return value of 1 is the
    // number of values pushed for the handler.
    cache->addImageAsync(path, binding_support::onceCallback<void(Texture2D*)>(handler, [](lua_State* main, Texture2D* texture) {
        object_to_luaval(main, "cc.Texture2D", texture);
        return 1;
    }));
    return 0;
}

int userDefaultGetInstance(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return raiseCountMessage(L, count_form::A, "cc.UserDefault:getInstance", 0);
    // tolua_pushusertype only wraps the pointer and sets up no collector, so the shared instance
    // outlives the Lua values that refer to it.
    tolua_pushusertype(L, UserDefault::getInstance(), "cc.UserDefault");
    return 1;
}

int fileUtilsGetStringFromFile(lua_State* L)
{
    constexpr char name[] = "cc.FileUtils:getStringFromFile";
    std::string path;
    // A path that does not convert is answered like a wrong count. The && order matters: the count
    // is known to be right before argument 2 is read.
    if (lua_gettop(L) != 2 || !luaval_to_std_string(L, 2, &path, name))
        return raiseCountMessage(L, count_form::A, name, 1);
    FileUtils* files = receiverOrRaise<FileUtils>(L, "cc.FileUtils", name);
    const std::string fullPath = files->fullPathForFilename(path);
    // A file that cannot be found gives nil, which lets a script tell it from a file that exists
    // but is empty.
    if (fullPath.empty() || !files->isFileExist(fullPath)) {
        lua_pushnil(L);
        return 1;
    }
    // Read once and copied once, into Lua.
    ssize_t size = 0;
    unsigned char* bytes = files->getFileData(fullPath, "rb", &size);
    // The length is passed along because file data may contain zero bytes. When no data came back
    // it is forced to 0, whatever size holds.
    paced_string_to_luaval(L, reinterpret_cast<const char*>(bytes), bytes ? static_cast<size_t>(size) : 0);
    // The buffer is released only after Lua has been given its contents; free accepts null, so the
    // case without data needs no test.
    std::free(bytes);
    return 1;
}

} // namespace

void lua_core_extend_FileUtils(lua_State* L)
{
    extendType(L, "cc.FileUtils", {{"getStringFromFile", fileUtilsGetStringFromFile}});
}

void lua_core_extend_UserDefault(lua_State* L)
{
    extendType(L, "cc.UserDefault", {{"getInstance", userDefaultGetInstance}});
}

// The list order decides which function stays under the shared name. Swapped, the configuration
// form would answer every call, and one that starts with a text would fail at its first argument.
void lua_core_extend_Label(lua_State* L)
{
    // The second stays: it hands every call that is not its own to the first.
    extendType(L, "cc.Label", {{"createWithTTF", labelCreateWithTTFConfig}, {"createWithTTF", labelCreateWithTTF}});
}

void lua_core_extend_TMXTiledMap(lua_State* L)
{
    extendType(L, "cc.TMXTiledMap", {{"getPropertiesForGID", tmxMapGetPropertiesForGID}});
}

void lua_core_extend_OrbitCamera(lua_State* L)
{
    extendType(L, "cc.OrbitCamera", {{"sphericalRadius", orbitCameraSphericalRadius}});
}

// Both functions go into the class in one call, and each does its own check of count and receiver.
void lua_core_extend_TMXLayer(lua_State* L)
{
    extendType(L, "cc.TMXLayer", {{"getTileGIDAt", tmxLayerGetTileGIDAt}, {"setTiles", tmxLayerSetTiles}});
}

void lua_core_extend_Application(lua_State* L)
{
    extendType(L, "cc.Application", {{"isIOS64bit", applicationIsIOS64bit}});
}

void lua_core_extend_TextureCache(lua_State* L)
{
    extendType(L, "cc.TextureCache", {{"addImageAsync", textureCacheAddImageAsync}});
}

void lua_core_extend_GLView(lua_State* L)
{
    extendType(L, "cc.GLView", {{"getAllTouches", viewGetAllTouches}});
}

// One entry is enough for both forms of unproject, since the function itself tells them apart by
// argument count.
void lua_core_extend_Camera(lua_State* L)
{
    extendType(L, "cc.Camera", {{"unproject", cameraUnproject}});
}
