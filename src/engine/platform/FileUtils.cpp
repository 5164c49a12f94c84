/*
 * Turns file names into paths, reads and writes whole files and handles folders. A relative name
 * is mapped through the lookup dictionary, then tried in each search folder with each resolution
 * subfolder, and hits are kept in a cache. The data and property-list readers meet in getFileData,
 * which resolves the name under the lock and reads the file after letting it go. Writers take the
 * path as given and pass it to the atomic write. One mutex guards the search lists, dictionary,
 * cache and settings, and a change to what a name resolves to must also clear the cache.
 */
#include "engine/platform/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/base/Log.h"
#include "engine/base/ZipFile.h"
#include "engine/platform/LoggedFileWrite.h"
#include "engine/platform/PlistFormat.h"
#include "files/Folders.h"

namespace fs = std::filesystem;

namespace cocos2d {

namespace {

// Guards the creation and deletion of the instance, not the use of a pointer already handed out.
std::mutex g_instanceMutex;
FileUtils* g_fileUtils = nullptr;

// stat follows symbolic links, so a link to a regular file counts as one. Any failure to stat
// reads as absent.
bool statRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool statDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool statFileOrDirectory(const std::string& path)
{
    return statRegularFile(path) || statDirectory(path);
}

// Reads a whole regular file into a malloc'ed buffer. Opened without
// waiting, so a pipe or a device found by the name is refused, not waited on.
unsigned char* readWholeFile(const std::string& path, ssize_t* size)
{
    *size = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    // fdopen takes over the descriptor only when it succeeds; on failure it must be closed here,
    // on success fclose closes it.
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    unsigned char* buffer = nullptr;
    struct stat st;
    // Asked of the open descriptor, not the path, so the type and size belong to the very file
    // being read even if the name is replaced meanwhile.
    const bool regular = ::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
    // A file of exactly the limit is still read. A larger one gives null, as a missing one does.
    if (regular && st.st_size > FileUtils::kMaxWholeFileBytes) {
        log("cocos2d: %s is %lld bytes, more than the %lld a whole-file read takes", path.c_str(),
            static_cast<long long>(st.st_size), static_cast<long long>(FileUtils::kMaxWholeFileBytes));
    } else if (regular) {
        size_t length = static_cast<size_t>(st.st_size);
        // One spare byte so an empty file still yields a valid buffer.
        buffer = static_cast<unsigned char*>(std::malloc(length + 1));
        if (buffer) {
            size_t got = std::fread(buffer, 1, length, file);
            // The zero goes after the bytes really read and is not counted: a 5-byte file takes 6
            // bytes of memory and reports 5. If the file shrank since fstat, the size is the
            // shorter count.
            buffer[got] = 0;
            *size = static_cast<ssize_t>(got);
        }
    }
    std::fclose(file);
    return buffer;
}

std::string currentDirectory()
{
    std::error_code ec;
    // The error_code form does not throw when the current folder has been deleted; the result is
    // then empty.
    fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// Takes XDG_DATA_HOME if set and not empty, else the home folder's .local/share, else the current
// folder, and adds the program's file name. With HOME=/home/user and a program called game this
// gives /home/user/.local/share/game/. The folder is not created here.
std::string defaultWritablePath()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (dataHome && *dataHome)
        base = dataHome;
    else if (const char* home = std::getenv("HOME"))
        base = std::string(home) + "/.local/share";
    else
        base = currentDirectory();
    char exe[4096];
    // readlink writes no terminator, so one byte is held back for the zero set below.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string program = "Orvane";
    if (n > 0) {
        exe[n] = 0;
        program = fs::path(exe).filename().string();
    }
    return base + "/" + program + "/";
}

} // namespace

FileUtils* FileUtils::getInstance()
{
    // Two threads asking first at the same time get the same object, as the test and the creation
    // happen under one lock.
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_fileUtils)
        g_fileUtils = new FileUtils();
    return g_fileUtils;
}

// Pointers from earlier getInstance calls dangle after this. The next call builds a new instance
// with the default paths and an empty dictionary and cache.
void FileUtils::destroyInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete g_fileUtils;
    g_fileUtils = nullptr;
}

FileUtils::FileUtils()
{
    // The root is the current folder at this moment; a later change of the current folder does not
    // move it.
    _defaultResRootPath = withTrailingSlash(currentDirectory());
    _searchPaths.push_back(_defaultResRootPath);
    // The empty entry stands for the search folder itself, with no resolution subfolder.
    _resolutionsOrder.push_back("");
    _writablePath = defaultWritablePath();
}

FileUtils::~FileUtils() = default;

std::string FileUtils::withTrailingSlash(const std::string& path)
{
    // An empty path stays empty, since adding a slash would turn it into the root of the file
    // system.
    if (path.empty() || path.back() == '/')
        return path;
    return path + "/";
}

std::string FileUtils::normaliseSearchPath(const std::string& path) const
{
    // With the root /opt/game/, "ui" becomes /opt/game/ui/. Entries are stored joined, so a later
    // change of root leaves them where they were.
    std::string full = isAbsolutePath(path) ? path : _defaultResRootPath + path;
    return withTrailingSlash(full);
}

// The caller holds _mutex. A root already in the list keeps its place; otherwise it joins at the
// end, behind the folders that were asked for.
void FileUtils::ensureRootPathLocked()
{
    if (_defaultResRootPath.empty())
        return;
    if (std::find(_searchPaths.begin(), _searchPaths.end(), _defaultResRootPath) == _searchPaths.end())
        _searchPaths.push_back(_defaultResRootPath);
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Cached paths were found with the old list and could name files the new one would not reach
    // first.
    _fullPathCache.clear();
    _searchPaths.clear();
    for (const std::string& path : searchPaths)
        _searchPaths.push_back(normaliseSearchPath(path));
    ensureRootPathLocked();
}

void FileUtils::addSearchPath(const std::string& path, bool front)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _fullPathCache.clear();
    std::string entry = normaliseSearchPath(path);
    // A folder put in front is tried before the others and can hide files of the same name in
    // them.
    if (front)
        _searchPaths.insert(_searchPaths.begin(), entry);
    else
        _searchPaths.push_back(entry);
}

std::vector<std::string> FileUtils::getSearchPaths() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Returned as a copy, so the caller can walk it while another thread changes the list.
    return _searchPaths;
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& orders)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _fullPathCache.clear();
    _resolutionsOrder.clear();
    bool hasEmpty = false;
    for (const std::string& order : orders) {
        _resolutionsOrder.push_back(withTrailingSlash(order));
        // An empty order from the caller keeps its place: {"hd"} becomes {"hd/", ""}, while {"",
        // "hd"} stays as {"", "hd/"}.
        hasEmpty = hasEmpty || order.empty();
    }
    // The folder itself is always tried last.
    if (!hasEmpty)
        _resolutionsOrder.push_back("");
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _fullPathCache.clear();
    std::string entry = withTrailingSlash(order);
    // An entry added at the back goes before the last one, so a closing empty entry stays last:
    // {"hd/", ""} plus "sd" gives {"hd/", "sd/", ""}.
    if (front)
        _resolutionsOrder.insert(_resolutionsOrder.begin(), entry);
    else
        _resolutionsOrder.insert(_resolutionsOrder.end() - (_resolutionsOrder.empty() ? 0 : 1), entry);
}

std::vector<std::string> FileUtils::getSearchResolutionsOrder() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _resolutionsOrder;
}

void FileUtils::setDefaultResourceRootPath(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    std::string root = withTrailingSlash(path);
    // With the same root nothing changes, and the cache is kept.
    if (root == _defaultResRootPath)
        return;
    // The old root leaves the list; the new one joins at its end.
    auto old = std::find(_searchPaths.begin(), _searchPaths.end(), _defaultResRootPath);
    if (old != _searchPaths.end())
        _searchPaths.erase(old);
    // Set only after the search above, which needs the old value to find the entry to remove.
    _defaultResRootPath = root;
    _fullPathCache.clear();
    ensureRootPathLocked();
}

std::string FileUtils::getDefaultResourceRootPath() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _defaultResRootPath;
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& dictionary)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The cache is keyed by the name asked for, before the lookup, so its hits may come from the
    // old dictionary.
    _fullPathCache.clear();
    _filenameLookup = dictionary;
}

// The current dictionary stays in place when the file is not found, has no metadata or has a
// version other than 1. The file is read without holding the lock, which is taken only for the
// final swap.
void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename)
{
    std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
        return;
    ValueMap dict = getValueMapFromFile(fullPath);
    auto metadata = dict.find("metadata");
    if (metadata == dict.end())
        return;
    if (metadata->second.asValueMap()["version"].asInt() != 1) {
        log("cocos2d: ERROR: Invalid filenameLookup dictionary version: %d. Filename: %s",
            metadata->second.asValueMap()["version"].asInt(), filename.c_str());
        return;
    }
    setFilenameLookupDictionary(dict["filenames"].asValueMap());
}

std::string FileUtils::lookupName(const std::string& filename) const
{
    // The caller holds _mutex. A name is mapped once, so the result is not looked up again, and
    // entries that are not strings are ignored.
    auto it = _filenameLookup.find(filename);
    if (it != _filenameLookup.end() && it->second.getType() == Value::Type::STRING)
        return it->second.asString();
    return filename;
}

std::string FileUtils::findInSearchPathsLocked(const std::string& name,
                                               bool (*exists)(const std::string& path)) const
{
    // All resolutions of one folder come before the next folder. With folders /a/ and /b/, orders
    // "hd/" and "" and the name x.png, the tries are /a/hd/x.png, /a/x.png, /b/hd/x.png, /b/x.png.
    // The parts are simply joined, so folders and orders must carry their own slash.
    for (const std::string& searchPath : _searchPaths)
        for (const std::string& order : _resolutionsOrder) {
            std::string candidate = searchPath + order + name;
            if (exists(candidate))
                return candidate;
        }
    return std::string();
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const
{
    if (filename.empty())
        return std::string();
    // An absolute path is returned unchecked, so a result that is not empty does not prove that
    // the file exists.
    if (isAbsolutePath(filename))
        return filename;

    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto cached = _fullPathCache.find(filename);
    // A hit is not checked against the disk again: a file deleted since still resolves until the
    // cache is cleared.
    if (cached != _fullPathCache.end())
        return cached->second;

    // Folders are accepted too, which listFiles relies on. Only hits are cached, so a file created
    // after a miss is found at the next call.
    std::string found = findInSearchPathsLocked(lookupName(filename), statFileOrDirectory);
    if (!found.empty())
        _fullPathCache.emplace(filename, found);
    else if (_popupNotify)
        log("cocos2d: fullPathForFilename: No file found at %s. Possible missing file.", filename.c_str());
    return found;
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile) const
{
    // The name is put in the other file's folder: "a.png" beside "ui/menu.plist" gives "ui/a.png",
    // and beside "menu.plist" just "a.png". Neither the search folders nor the disk is consulted.
    size_t slash = relativeFile.rfind('/');
    std::lock_guard<std::recursive_mutex> lock(_mutex); // the lookup map may change on another thread
    return relativeFile.substr(0, slash == std::string::npos ? 0 : slash + 1) + lookupName(filename);
}

// Needed when files appear or move while the program runs, as a cached path otherwise keeps
// winning over a new file in an earlier folder.
void FileUtils::purgeCachedEntries()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _fullPathCache.clear();
}

std::string FileUtils::getStringFromFile(const std::string& filename) const
{
    Data data = getDataFromFile(filename);
    return data.toString();
}

Data FileUtils::getDataFromFile(const std::string& filename) const
{
    Data data;
    ssize_t size = 0;
    unsigned char* bytes = getFileData(filename, "rb", &size);
    // The buffer is handed over to data, so it is not freed here. A failed read leaves data null,
    // which the property-list readers test for.
    if (bytes)
        data.fastSet(bytes, size);
    return data;
}

// The caller owns the returned buffer, which comes from malloc. On failure the result is null and
// the size 0; size itself may be null when the caller does not need it.
unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, ssize_t* size) const
{
    ssize_t ignored = 0;
    if (!size)
        size = &ignored;
    *size = 0;
    if (filename.empty())
        return nullptr;
    std::string fullPath = fullPathForFilename(filename);
    unsigned char* buffer = fullPath.empty() ? nullptr : readWholeFile(fullPath, size);
    if (!buffer && isPopupNotify())
        log("cocos2d: Get data from file(%s) failed!", filename.c_str());
    return buffer;
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             ssize_t* size) const
{
    ssize_t ignored = 0;
    if (!size)
        size = &ignored;
    *size = 0;
    ZipFile zip(zipFilePath);
    return zip.getFileData(filename, size);
}

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) const
{
    Data data = getDataFromFile(filename);
    // A file that cannot be read gives the same empty map as an empty dictionary, so callers
    // cannot tell the two apart from the result.
    if (data.isNull())
        return ValueMap();
    return plist::parseDictionary(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

ValueMap FileUtils::getValueMapFromData(const char* data, int size) const
{
    // The size is signed, so a negative one has to be stopped before the cast turns it into a huge
    // length.
    if (!data || size <= 0)
        return ValueMap();
    return plist::parseDictionary(data, static_cast<size_t>(size));
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& filename) const
{
    Data data = getDataFromFile(filename);
    if (data.isNull())
        return ValueVector();
    return plist::parseArray(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

bool FileUtils::writeStringToFile(const std::string& text, const std::string& fullPath) const
{
    // The path is not run through the search folders, so it should be a full one, such as a name
    // added to getWritablePath().
    return writeFileAtomically(fullPath, text.data(), text.size());
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) const
{
    return writeFileAtomically(fullPath, data.getBytes(), static_cast<size_t>(data.getSize()));
}

bool FileUtils::writeToFile(const ValueMap& dict, const std::string& fullPath) const
{
    return writeValueMapToFile(dict, fullPath);
}

bool FileUtils::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) const
{
    // The whole text is built in memory before the file is touched.
    return writeStringToFile(plist::writeDictionary(dict), fullPath);
}

bool FileUtils::writeValueVectorToFile(const ValueVector& vector, const std::string& fullPath) const
{
    return writeStringToFile(plist::writeArray(vector), fullPath);
}

// True for regular files only: a folder that fullPathForFilename would resolve gives false here.
bool FileUtils::isFileExist(const std::string& filename) const
{
    if (filename.empty())
        return false;
    if (isAbsolutePath(filename))
        return statRegularFile(filename);
    // Lookups of missing files must stay silent here.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    auto cached = _fullPathCache.find(filename);
    // A cached path is checked on the disk again, unlike in fullPathForFilename. If it has gone,
    // the answer is false without searching the other folders.
    if (cached != _fullPathCache.end())
        return statRegularFile(cached->second);
    std::string found = findInSearchPathsLocked(lookupName(filename), statRegularFile);
    if (found.empty())
        return false;
    // The cache is shared with fullPathForFilename, so a read that follows this check skips the
    // search.
    _fullPathCache.emplace(filename, found);
    return true;
}

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    return !path.empty() && path[0] == '/';
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const
{
    if (dirPath.empty())
        return false;
    if (isAbsolutePath(dirPath))
        return statDirectory(dirPath);
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Folder names are neither mapped through the lookup dictionary nor cached.
    return !findInSearchPathsLocked(dirPath, statDirectory).empty();
}

bool FileUtils::createDirectory(const std::string& dirPath) const
{
    if (dirPath.empty())
        return false;
    std::error_code ec;
    fs::create_directories(dirPath, ec);
    // create_directories also reports false for a folder that was already there, so success is
    // judged by whether the folder exists afterwards. A relative path counts from the current
    // folder, not the search folders.
    return statDirectory(dirPath);
}

bool FileUtils::removeDirectory(const std::string& dirPath) const
{
    // An empty path, a missing folder or a plain file gives false before anything is removed.
    return !dirPath.empty() && statDirectory(dirPath) && files::removeDirectory(dirPath);
}

bool FileUtils::removeFile(const std::string& filePath) const
{
    // On POSIX systems std::remove takes an empty folder as well as a file.
    return !filePath.empty() && std::remove(filePath.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldName, const std::string& newName) const
{
    std::string dir = withTrailingSlash(path);
    return renameFile(dir + oldName, dir + newName);
}

bool FileUtils::renameFile(const std::string& oldFullPath, const std::string& newFullPath) const
{
    if (oldFullPath.empty() || newFullPath.empty())
        return false;
    // rename replaces a file already at the new path and fails between different file systems.
    if (std::rename(oldFullPath.c_str(), newFullPath.c_str()) != 0) {
        log("cocos2d: fail rename %s to %s !", oldFullPath.c_str(), newFullPath.c_str());
        return false;
    }
    return true;
}

long FileUtils::getFileSize(const std::string& filePath) const
{
    std::string fullPath = isAbsolutePath(filePath) ? filePath : fullPathForFilename(filePath);
    struct stat st;
    // A result of -1 means not found, which keeps it apart from 0 for an empty file.
    if (fullPath.empty() || ::stat(fullPath.c_str(), &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) const
{
    std::vector<std::string> files;
    std::string fullPath = isAbsolutePath(dirPath) ? dirPath : fullPathForFilename(dirPath);
    // A missing folder gives an empty list, just as an empty folder does.
    if (fullPath.empty() || !statDirectory(fullPath))
        return files;
    std::error_code ec;
    // The error_code forms end the loop instead of throwing when the folder cannot be read
    // further; the entries gathered so far are returned.
    for (fs::directory_iterator it(fullPath, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().string();
        // Entries are full paths, and the closing slash is how callers tell folders from files.
        if (it->is_directory(ec))
            entry += "/";
        files.push_back(entry);
    }
    // The system lists entries in no fixed order, so sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string FileUtils::getWritablePath() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _writablePath;
}

void FileUtils::setWritablePath(const std::string& writablePath)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The closing slash lets callers append a file name directly. The folder is neither checked
    // nor created.
    _writablePath = withTrailingSlash(writablePath);
}

void FileUtils::setPopupNotify(bool notify)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Switches the log lines about files that were not found or could not be read; results stay
    // the same.
    _popupNotify = notify;
}

bool FileUtils::isPopupNotify() const
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _popupNotify;
}

} // namespace cocos2d
