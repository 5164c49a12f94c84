/*
 * Default disk operations: steps are ignored, looks pass, and exchange swaps two paths in one
 * rename.
 */
#include "files/FileSystem.h"

#include <fcntl.h>
#include <stdio.h>

namespace files {

void FileSystem::stepDone(FileStep, const std::string&) {}

int FileSystem::exchange(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
}

int FileSystem::lookError(FileLook, const std::string&)
{
    return 0;
}

FileSystem& realFileSystem()
{
    // Never deleted, so it stays usable while statics are destroyed at exit.
    static FileSystem* const real = new FileSystem();
    return *real;
}

} // namespace files
