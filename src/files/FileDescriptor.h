/*
 * Closes the held descriptor on destruction or reset; copying is deleted so that two owners never
 * close the same number.
 */
#pragma once

#include <unistd.h>

namespace files {

// Owns a file descriptor.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : _fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    // The caller must close the result: the destructor then finds -1 and closes nothing.
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = fd;
    }

private:
    int _fd;
};

} // namespace files
