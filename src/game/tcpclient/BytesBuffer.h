#pragma once

#include <cstdint>
#include <memory>

// A fixed-size byte buffer with separate read and write positions, in which
// packages are cut out of the received stream and gathered for sending.
// Invariant: read position <= write position <= size; the unread bytes are
// data[read position .. write position). Used by one thread only.
class BytesBuffer {
public:
    explicit BytesBuffer(uint32_t size);

    BytesBuffer(const BytesBuffer&) = delete;
    BytesBuffer& operator=(const BytesBuffer&) = delete;

    // Copies a whole block in, compacting first when the tail is too short.
    // False (nothing written) for 0 bytes or when the free room is too small.
    bool Write(const void* source, uint32_t count);

    // Room for writing in place: compacts when there are read bytes to reclaim
    // and either `wanted` <= 0 or the tail room is shorter than `wanted`.
    uint8_t* PrepareWrite(int wanted, uint32_t& room);
    void CommitWrite(uint32_t count);

    const uint8_t* PeekRead(uint32_t& count) const;
    void Consume(uint32_t count);

    // Copies `count` unread bytes out; 0 (nothing copied) when fewer are unread.
    uint32_t Read(void* destination, uint32_t count);

    // Forgets every byte; the memory stays.
    void Clear() { _readPos = _writePos = 0; }

    uint32_t GetDataLen() const;
    uint32_t GetFreeLen() const;

    uint32_t GetReadPos() const { return _readPos; }
    uint32_t GetWritePos() const { return _writePos; }
    uint32_t GetSize() const { return _size; }

private:
    bool PositionsConsistent() const;
    void Compact();
    uint32_t TailRoom() const { return _size - _writePos; }

    std::unique_ptr<uint8_t[]> _data;
    uint32_t _readPos = 0;
    uint32_t _writePos = 0;
    uint32_t _size;
};
