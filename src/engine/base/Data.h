#pragma once

#include <sys/types.h>

#include <string>

namespace cocos2d {

// An owned byte buffer (malloc'ed; fastSet adopts such a buffer).
class Data
{
public:
    static const Data Null;

    Data() = default;
    Data(const Data& other);
    Data(Data&& other) noexcept;
    ~Data();
    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;

    unsigned char* getBytes() const { return _bytes; }
    ssize_t getSize() const { return _size; }
    // Copies `size` bytes.
    void copy(const unsigned char* bytes, ssize_t size);
    // Takes ownership of a malloc'ed buffer.
    void fastSet(unsigned char* bytes, ssize_t size);
    void clear();
    bool isNull() const { return _bytes == nullptr || _size == 0; }
    // Gives the buffer to the caller (free with free()); the Data becomes empty.
    unsigned char* takeBuffer(ssize_t* size = nullptr);
    std::string toString() const { return _bytes ? std::string(reinterpret_cast<const char*>(_bytes), static_cast<size_t>(_size)) : std::string(); }

private:
    unsigned char* _bytes = nullptr;
    ssize_t _size = 0;
};

} // namespace cocos2d
