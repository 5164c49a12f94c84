#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Data.h"
#include "engine/base/Value.h"

namespace cocos2d {

// Resource lookup through an ordered list of search paths and resolution
// orders, plus whole-file reads and writes. Every operation is safe to call
// from any thread.
class FileUtils
{
public:
    static FileUtils* getInstance();
    static void destroyInstance();
    virtual ~FileUtils();

    // --- lookup -----------------------------------------------------------
    // Full path of the first existing search path + resolution order + name;
    // an absolute name is returned unchanged; "" when nothing exists.
    virtual std::string fullPathForFilename(const std::string& filename) const;
    // The folder of `relativeFile` joined with `filename`.
    virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile) const;
    virtual void purgeCachedEntries();

    // Relative entries are taken under the default resource root; every entry
    // ends in "/". The root itself is kept at the end of the list.
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    virtual void addSearchPath(const std::string& path, bool front = false);
    virtual std::vector<std::string> getSearchPaths() const;
    virtual void setSearchResolutionsOrder(const std::vector<std::string>& orders);
    virtual void addSearchResolutionsOrder(const std::string& order, bool front = false);
    virtual std::vector<std::string> getSearchResolutionsOrder() const;
    virtual void setDefaultResourceRootPath(const std::string& path);
    std::string getDefaultResourceRootPath() const;
    // Names looked up in this map are replaced by their mapped name first.
    virtual void setFilenameLookupDictionary(const ValueMap& dictionary);
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);

    // --- reading ----------------------------------------------------------
    // Whole-file reads refuse larger files (with a log line): a resource
    // bigger than this is no game's, and a huge or sparse file would cost
    // its size in memory and minutes of reading.
    static constexpr int64_t kMaxWholeFileBytes = int64_t(128) << 20;
    virtual std::string getStringFromFile(const std::string& filename) const;
    virtual Data getDataFromFile(const std::string& filename) const;
    // Whole file; the buffer is malloc'ed (free() it). Null and *size 0 on failure.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size) const;
    // One member of a zip archive on disk; malloc'ed buffer or null.
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                              ssize_t* size) const;
    virtual ValueMap getValueMapFromFile(const std::string& filename) const;
    virtual ValueMap getValueMapFromData(const char* data, int size) const;
    virtual ValueVector getValueVectorFromFile(const std::string& filename) const;

    // --- writing and the file system -------------------------------------
    // Each write replaces the file whole through writeFileAtomically: a
    // program killed meanwhile leaves the old file or the new one.
    virtual bool writeStringToFile(const std::string& text, const std::string& fullPath) const;
    virtual bool writeDataToFile(const Data& data, const std::string& fullPath) const;
    virtual bool writeToFile(const ValueMap& dict, const std::string& fullPath) const;
    virtual bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) const;
    virtual bool writeValueVectorToFile(const ValueVector& vector, const std::string& fullPath) const;

    virtual bool isFileExist(const std::string& filename) const;
    virtual bool isAbsolutePath(const std::string& path) const;
    virtual bool isDirectoryExist(const std::string& dirPath) const;
    // Creates every missing folder of the path.
    virtual bool createDirectory(const std::string& dirPath) const;
    // Removes the folder and what is in it; a link is removed, never followed
    // (not even when the path ends in "/").
    virtual bool removeDirectory(const std::string& dirPath) const;
    virtual bool removeFile(const std::string& filePath) const;
    virtual bool renameFile(const std::string& path, const std::string& oldName, const std::string& newName) const;
    virtual bool renameFile(const std::string& oldFullPath, const std::string& newFullPath) const;
    // Size in bytes, -1 when the file does not exist.
    virtual long getFileSize(const std::string& filePath) const;
    virtual std::vector<std::string> listFiles(const std::string& dirPath) const;

    // Writable folder, always ending in "/" (unless empty).
    virtual std::string getWritablePath() const;
    virtual void setWritablePath(const std::string& writablePath);

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

protected:
    FileUtils();

private:
    std::string lookupName(const std::string& filename) const;
    // First search path + resolution order + name that `exists` accepts; "" when none.
    std::string findInSearchPathsLocked(const std::string& name, bool (*exists)(const std::string& path)) const;
    static std::string withTrailingSlash(const std::string& path);
    std::string normaliseSearchPath(const std::string& path) const;
    void ensureRootPathLocked();

    mutable std::recursive_mutex _mutex;
    std::vector<std::string> _searchPaths;
    std::vector<std::string> _resolutionsOrder;
    std::string _defaultResRootPath;
    std::string _writablePath;
    ValueMap _filenameLookup;
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    bool _popupNotify = true;
};

} // namespace cocos2d
