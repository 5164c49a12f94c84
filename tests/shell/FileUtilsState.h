#pragma once

#include <string>
#include <vector>

#include "engine/platform/FileUtils.h"

// Restores the engine's search paths, resource root and writable path, which
// the shell's tests change, when it goes out of scope.
class FileUtilsState
{
public:
    FileUtilsState()
        : _searchPaths(files()->getSearchPaths()),
          _root(files()->getDefaultResourceRootPath()),
          _writablePath(files()->getWritablePath())
    {
    }
    ~FileUtilsState()
    {
        files()->setDefaultResourceRootPath(_root);
        files()->setSearchPaths(_searchPaths);
        files()->setWritablePath(_writablePath);
    }
    FileUtilsState(const FileUtilsState&) = delete;
    FileUtilsState& operator=(const FileUtilsState&) = delete;

    static cocos2d::FileUtils* files() { return cocos2d::FileUtils::getInstance(); }

private:
    std::vector<std::string> _searchPaths;
    std::string _root;
    std::string _writablePath;
};
