/*
 * Keeps unread bytes as one contiguous span that slides towards the end of a fixed block and is
 * moved back to the start when tail room runs short. Data enters by Write or by PrepareWrite
 * followed by CommitWrite, and leaves by Read or by PeekRead followed by Consume. Pointers from
 * the two in-place calls hold only until the next compaction.
 */
#include "game/tcpclient/BytesBuffer.h"

#include <cstring>

#include "game/tcpclient/NetAssert.h"

BytesBuffer::BytesBuffer(uint32_t size) : _data(new uint8_t[size]), _size(size) {}

bool BytesBuffer::PositionsConsistent() const
{
    return NET_ASSERT(_readPos <= _writePos, "_ReadPos<=_WritePos");
}

void BytesBuffer::Compact()
{
    const uint32_t unread = _writePos - _readPos;
    // Source and target may overlap, hence memmove. Positions 100 and 300 become 0 and 200.
    if (unread != 0 && _readPos != 0)
        std::memmove(_data.get(), _data.get() + _readPos, unread);
    _writePos = unread;
    _readPos = 0;
}

bool BytesBuffer::Write(const void* source, uint32_t count)
{
    if (!PositionsConsistent())
        return false;
    if (count == 0 || GetFreeLen() < count)
        return false;
    // Free room counts read bytes too: with size 10, read 4 and write 8, 6 are free but the tail
    // holds 2, so writing 5 compacts first.
    if (TailRoom() < count)
        Compact();
    if (!NET_ASSERT(TailRoom() >= count, "0 && \"_BufSize - _WritePos<nLen,package to big!!!!\""))
        return false;
    std::memcpy(_data.get() + _writePos, source, count);
    _writePos += count;
    return true;
}

uint8_t* BytesBuffer::PrepareWrite(int wanted, uint32_t& room)
{
    if (PositionsConsistent() && _readPos > 0 && (wanted <= 0 || TailRoom() < uint32_t(wanted)))
        Compact();
    room = TailRoom();
    return _data.get() + _writePos;
}

void BytesBuffer::CommitWrite(uint32_t count)
{
    if (!NET_ASSERT(count <= TailRoom(), "0 && \"nLen+_WritePos>_BufSize\""))
        return;
    _writePos += count;
}

const uint8_t* BytesBuffer::PeekRead(uint32_t& count) const
{
    count = PositionsConsistent() ? _writePos - _readPos : 0;
    return _data.get() + _readPos;
}

void BytesBuffer::Consume(uint32_t count)
{
    if (!PositionsConsistent())
        return;
    if (!NET_ASSERT(count <= _writePos - _readPos, "0 && \"nLen+_ReadPos>_WritePos\""))
        return;
    _readPos += count;
}

uint32_t BytesBuffer::Read(void* destination, uint32_t count)
{
    if (!PositionsConsistent() || _writePos - _readPos < count)
        return 0;
    std::memcpy(destination, _data.get() + _readPos, count);
    _readPos += count;
    return count;
}

uint32_t BytesBuffer::GetDataLen() const
{
    return PositionsConsistent() ? _writePos - _readPos : 0;
}

uint32_t BytesBuffer::GetFreeLen() const
{
    // Adding before subtracting keeps the unsigned result from passing below zero.
    return PositionsConsistent() ? _size + _readPos - _writePos : 0;
}
