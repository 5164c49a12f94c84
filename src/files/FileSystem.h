#pragma once

#include <string>

namespace files {

// What an update does on the disk, step by step: a file or the journal
// written, a file or folder synced to the disk, a folder made, a file linked
// or moved, a file removed; the path is the one written, synced, made, or the
// place linked or moved to.
enum class FileStep { Written, Synced, MadeFolder, Linked, Moved, Removed };

// A look at the disk: a file or folder opened to be read or listed, the
// state of an entry read, a folder's next entries, a file's next block, a
// lock file's lock tried.
enum class FileLook { Open, State, List, Read, Lock };

// The disk operations a folder transaction goes through where a test needs
// another answer than the disk's: the real ones unless a test hands its own
// (one that stops the run between two steps, say, or a file system that
// cannot exchange two folders).
class FileSystem
{
public:
    virtual ~FileSystem() = default;
    // Called after each step is done.
    virtual void stepDone(FileStep step, const std::string& path);
    // Exchanges two entries of the disk in one rename: 0, or -1 with errno
    // (EINVAL or ENOSYS where the file system cannot).
    virtual int exchange(const std::string& from, const std::string& to);
    // Asked before each look at the disk that decides what a start or an
    // update does, with the path or name looked at: 0 lets the look go to
    // the disk, an error number fails it with that number, as a failing
    // disk would.
    virtual int lookError(FileLook look, const std::string& path);
};

// The real operations.
FileSystem& realFileSystem();

// Where the folder transactions of one program go: the operations (the real
// ones when null) and the file that names the storage folders merges began
// in ("" writes nothing down). The program's start sequence makes one and
// hands it to whatever updates.
struct Transactions
{
    FileSystem* fileSystem = nullptr;
    std::string recordFile;

    FileSystem& disk() const { return fileSystem ? *fileSystem : realFileSystem(); }
};

} // namespace files
