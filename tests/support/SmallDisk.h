#pragma once

// A real disk that fills up: a file system of a few pages (tmpfs) mounted on
// a folder while this lives. The mount is made in a mount namespace of the
// calling thread's own (threads it starts afterwards share it), so nothing
// else on the machine sees it. Mounting needs root: `mounted()` tells.

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

class ScopedSmallDisk
{
public:
    ScopedSmallDisk(const std::string& folder, uint64_t bytes) : _folder(folder)
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        static thread_local bool ownNamespace = false;
        // Private, so that the mount stays out of the namespace it came from.
        if (!ownNamespace && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            ownNamespace = true;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        _mounted = ownNamespace && mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!_mounted)
            _why = std::strerror(errno);
    }
    ~ScopedSmallDisk()
    {
        if (_mounted)
            umount2(_folder.c_str(), MNT_DETACH);
    }
    ScopedSmallDisk(const ScopedSmallDisk&) = delete;
    ScopedSmallDisk& operator=(const ScopedSmallDisk&) = delete;

    bool mounted() const { return _mounted; }
    const std::string& why() const { return _why; }

    // Fills the disk with files of one block each ("fill-<n>"), so that
    // every later byte written needs one of them gone; their number.
    int fill()
    {
        const uint64_t block = blockSize();
        for (;; ++_fillers) {
            const std::string path = fillerPath(_fillers);
            std::ofstream out(path, std::ios::binary);
            out << std::string(block, 'f');
            out.close();
            if (!out) {
                std::filesystem::remove(path);
                return _fillers;
            }
        }
    }
    // Frees room for `blocks` more blocks.
    void makeRoom(int blocks)
    {
        for (; blocks > 0 && _fillers > 0; --blocks)
            std::filesystem::remove(fillerPath(--_fillers));
    }
    uint64_t blockSize() const
    {
        struct statvfs disk;
        return statvfs(_folder.c_str(), &disk) == 0 ? disk.f_bsize : 4096;
    }

private:
    std::string fillerPath(int index) const { return _folder + "/fill-" + std::to_string(index); }

    std::string _folder;
    bool _mounted = false;
    std::string _why;
    int _fillers = 0;
};
