/*
 * Manages a malloc'ed byte buffer with one owner: copies allocate their own memory, moves and
 * fastSet pass a pointer on, and takeBuffer gives it up. A buffer that is replaced is freed
 * through clear, which resets pointer and size together.
 */
#include "engine/base/Data.h"

#include <cstdlib>
#include <cstring>

namespace cocos2d {

const Data Data::Null;

Data::Data(const Data& other)
{
    copy(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept : _bytes(other._bytes), _size(other._size)
{
    other._bytes = nullptr;
    other._size = 0;
}

Data::~Data()
{
    clear();
}

Data& Data::operator=(const Data& other)
{
    if (this != &other)
        copy(other._bytes, other._size);
    return *this;
}

Data& Data::operator=(Data&& other) noexcept
{
    if (this != &other) {
        clear();
        _bytes = other._bytes;
        _size = other._size;
        other._bytes = nullptr;
        other._size = 0;
    }
    return *this;
}

void Data::copy(const unsigned char* bytes, ssize_t size)
{
    // The buffer's own pointer and size change nothing; going on would free the source before
    // memcpy reads it.
    if (bytes && bytes == _bytes && size == _size)
        return;
    clear();
    if (!bytes || size <= 0)
        return;
    _bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    // A failed allocation leaves the Data empty, because _size is set only after the copy.
    if (!_bytes)
        return;
    std::memcpy(_bytes, bytes, static_cast<size_t>(size));
    _size = size;
}

void Data::fastSet(unsigned char* bytes, ssize_t size)
{
    // Handing in the pointer already held only updates the size; clear would free that very
    // buffer.
    if (bytes == _bytes) {
        _size = bytes ? size : 0;
        return;
    }
    clear();
    _bytes = bytes;
    _size = bytes ? size : 0;
}

void Data::clear()
{
    std::free(_bytes);
    _bytes = nullptr;
    _size = 0;
}

unsigned char* Data::takeBuffer(ssize_t* size)
{
    unsigned char* buffer = _bytes;
    if (size)
        *size = _size;
    _bytes = nullptr;
    _size = 0;
    return buffer;
}

} // namespace cocos2d
