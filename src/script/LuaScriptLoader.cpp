#include "script/LuaScriptLoader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "engine/base/ZipFile.h"
#include "engine/platform/FileUtils.h"
#include "script/LuaEngine.h"
#include "script/LuaStack.h"
#include "script/xxtea.h"

extern "C" {
#include "lauxlib.h"
}

namespace cocos2d {

namespace {

struct FreeDeleter {
    void operator()(void* bytes) const { std::free(bytes); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

std::string packagePath(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const char* path = lua_tostring(L, -1);
    std::string result = path != nullptr ? path : "";
    lua_pop(L, 2);
    return result;
}

struct ModuleFile
{
    std::string path; // "" when nothing was found
    bool regular = true;
};

// The module's file name relative to one package.path entry, or "" when
// neither the compiled nor the source form exists. A file by that name that
// is neither a regular file nor a folder (a pipe, a device) is returned as
// not regular: Lua's own file searcher, next in line, would wait on opening it.
ModuleFile probeModuleFile(const std::string& entry, const std::string& modulePath)
{
    std::string prefix = entry.compare(0, 2, "./") == 0 ? entry.substr(2) : entry;
    const size_t pattern = prefix.find("?.lua");
    if (pattern != std::string::npos)
        prefix.resize(pattern);
    FileUtils* files = FileUtils::getInstance();
    for (const char* extension : {".luac", ".lua"}) {
        std::string candidate = prefix + modulePath + extension;
        if (files->isFileExist(candidate))
            return {candidate, true};
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            return {candidate, false};
    }
    return {};
}

// Module name of an archive entry: cut at the last ".lua", separators to dots.
std::string moduleNameOfEntry(const std::string& entryName)
{
    std::string name = entryName;
    const size_t extension = name.rfind(".lua");
    if (extension != std::string::npos)
        name.resize(extension);
    std::replace(name.begin(), name.end(), '/', '.');
    std::replace(name.begin(), name.end(), '\\', '.');
    return name;
}

} // namespace

std::string stripScriptExtension(const std::string& name)
{
    const size_t compiled = name.rfind(".luac");
    if (compiled != std::string::npos)
        return name.substr(0, compiled);
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0)
        return name.substr(0, name.size() - 4);
    return name;
}

bool LuaStack::chunkIsSigned(const char* chunk, size_t size) const
{
    return _cipherOn && chunk != nullptr && size >= size_t(_signLength) &&
           std::memcmp(chunk, _sign, _signLength) == 0;
}

unsigned char* LuaStack::decipherSigned(const char* chunk, size_t size,
                                        unsigned int* plainLength) const
{
    *plainLength = 0;
    const size_t cipherLength = size - size_t(_signLength);
    if (cipherLength > UINT32_MAX)
        return nullptr;
    return xxtea_decrypt(reinterpret_cast<const unsigned char*>(chunk) + _signLength,
                         unsigned(cipherLength), reinterpret_cast<const unsigned char*>(_key),
                         unsigned(_keyLength), plainLength);
}

int LuaStack::loadBuffer(lua_State* L, const char* chunk, size_t size, const char* chunkName)
{
    const char* name = chunkName != nullptr ? chunkName : "?";
    if (!chunkIsSigned(chunk, size))
        return luaL_loadbuffer(L, chunk, size, name);

    unsigned int plainLength = 0;
    MallocBuffer plain(decipherSigned(chunk, size, &plainLength));
    if (!plain) {
        // A wrong key or damaged chunk must not pass for an empty script.
        lua_pushfstring(L, "failed to decipher chunk '%s'", name);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(L, reinterpret_cast<const char*>(plain.get()), plainLength, name);
}

int LuaStack::executeScriptFile(const char* filename)
{
    if (filename == nullptr)
        return 0;
    const std::string stripped = stripScriptExtension(filename);
    FileUtils* files = FileUtils::getInstance();
    std::string chosen = stripped;
    for (const char* extension : {".lua", ".luac"}) {
        if (files->isFileExist(stripped + extension)) {
            chosen = stripped + extension;
            break;
        }
    }
    const std::string fullPath = files->fullPathForFilename(chosen);
    const Data data = files->getDataFromFile(fullPath);
    if (data.isNull())
        return 0;
    // A compile error leaves its message, which executeFunction drops.
    loadBuffer(_state, reinterpret_cast<const char*>(data.getBytes()), size_t(data.getSize()),
               fullPath.c_str());
    return executeFunction(0);
}

void LuaStack::addSearchPath(const char* path)
{
    lua_State* L = _state;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const char* current = lua_tostring(L, -1);
    lua_pushfstring(L, "%s;%s/?.lua", current != nullptr ? current : "",
                    path != nullptr ? path : "");
    lua_setfield(L, -3, "path");
    lua_pop(L, 2);
}

void LuaStack::addLuaLoader(lua_CFunction func)
{
    if (func == nullptr)
        return;
    lua_State* L = _state;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    for (int i = int(lua_objlen(L, -1)) + 1; i > 2; --i) {
        lua_rawgeti(L, -1, i - 1);
        lua_rawseti(L, -2, i);
    }
    lua_pushcfunction(L, func);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -2, "loaders");
    lua_pop(L, 1);
}

int LuaStack::reloadModule(const char* moduleName)
{
    if (moduleName == nullptr || *moduleName == '\0')
        return 1;
    lua_State* L = _state;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, moduleName);
    if (!lua_isnil(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -3, moduleName);
    }
    lua_pop(L, 3);

    // The name goes to require as an argument, never into Lua source.
    lua_getglobal(L, "require");
    lua_pushstring(L, moduleName);
    executeFunction(1);
    return 0;
}

int LuaStack::luaLoadChunksFromZIP(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return 0;
    const char* pathArgument = lua_tostring(L, -1);
    const std::string zipPath = pathArgument != nullptr ? pathArgument : "";
    // Only the path is dropped: loadChunksFromZIP calls this on whatever
    // level the main state is at.
    lua_pop(L, 1);

    FileUtils* files = FileUtils::getInstance();
    ssize_t fileSize = 0;
    MallocBuffer file(files->getFileData(files->fullPathForFilename(zipPath), "rb", &fileSize));
    if (!file || fileSize <= 0) {
        lua_pushboolean(L, 0);
        return 1;
    }

    MallocBuffer plain;
    std::unique_ptr<ZipFile> zip;
    const char* bytes = reinterpret_cast<const char*>(file.get());
    if (chunkIsSigned(bytes, size_t(fileSize))) {
        unsigned int plainLength = 0;
        plain.reset(decipherSigned(bytes, size_t(fileSize), &plainLength));
        file.reset();
        if (plain)
            zip.reset(ZipFile::createWithBuffer(plain.get(), plainLength));
    } else {
        zip.reset(ZipFile::createWithBuffer(file.get(), static_cast<unsigned long>(fileSize)));
    }
    if (!zip) {
        lua_pushboolean(L, 0);
        return 1;
    }

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    for (std::string entry = zip->getFirstFilename(); !entry.empty();
         entry = zip->getNextFilename()) {
        ssize_t entrySize = 0;
        MallocBuffer entryBytes(zip->getFileData(entry, &entrySize));
        if (!entryBytes || entrySize <= 0)
            continue;
        const std::string moduleName = moduleNameOfEntry(entry);
        if (loadBuffer(L, reinterpret_cast<const char*>(entryBytes.get()), size_t(entrySize),
                       moduleName.c_str()) == 0)
            lua_setfield(L, -2, moduleName.c_str());
        else
            lua_pop(L, 1);
    }
    lua_pop(L, 2);
    lua_pushboolean(L, 1);
    return 1;
}

bool LuaStack::loadChunksFromZIP(const char* zipFilePath)
{
    pushString(zipFilePath);
    luaLoadChunksFromZIP(_state);
    const bool loaded = lua_toboolean(_state, -1) != 0;
    lua_pop(_state, 1);
    return loaded;
}

} // namespace cocos2d

namespace {

// What the module loader found: nothing, a chunk or message to hand back,
// or a file that could not be loaded (its message on top).
enum class ModuleLoad { NotFound, Result, Failed };

// Kept apart from lua_module_loader so no C++ object is alive when it raises.
ModuleLoad loadModuleFile(lua_State* L, const char* name)
{
    using namespace cocos2d;
    std::string modulePath = stripScriptExtension(name);
    std::replace(modulePath.begin(), modulePath.end(), '.', '/');

    const std::string searchPath = packagePath(L);
    ModuleFile found;
    size_t begin = 0;
    while (found.path.empty()) {
        const size_t end = searchPath.find(';', begin);
        found = probeModuleFile(searchPath.substr(begin, end - begin), modulePath);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    if (found.path.empty())
        return ModuleLoad::NotFound;
    if (!found.regular) {
        lua_pushfstring(L, "cannot read '%s': not a regular file", found.path.c_str());
        return ModuleLoad::Failed;
    }

    ssize_t size = 0;
    MallocBuffer bytes(FileUtils::getInstance()->getFileData(found.path, "rb", &size));
    if (!bytes) {
        lua_pushfstring(L, "\n\tcannot read '%s'", found.path.c_str());
        return ModuleLoad::Result;
    }
    const int status = LuaEngine::getInstance()->getLuaStack()->loadBuffer(
        L, reinterpret_cast<const char*>(bytes.get()), size_t(size), found.path.c_str());
    return status == 0 ? ModuleLoad::Result : ModuleLoad::Failed;
}

} // namespace

int lua_module_loader(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    switch (loadModuleFile(L, name)) {
    case ModuleLoad::NotFound:
        return 0;
    case ModuleLoad::Result:
        return 1;
    case ModuleLoad::Failed:
        break;
    }
    // The file's failure is require's: a message handed back would send
    // require on to the next loader, which compiles the same file's raw
    // (perhaps ciphered) bytes and reports a syntax error of its own.
    return lua_error(L);
}
