/*
 * Builds outgoing packages and reads header fields out of received ones. Each package takes one
 * pool block: the shared count and the DataPackage object in front, the wire bytes behind them.
 * BuildDataPackage gets such a block from DataPackage::Create, then fills in the header from two
 * process-wide atomics and copies the payload. The BasePackage readers work on raw bytes in place
 * and give 0 or null when handed a null pointer.
 */
#include "game/tcpclient/BasePackage.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "game/tcpclient/NetAssert.h"
#include "game/tcpclient/PackagePool.h"

namespace {

// Packages are built on the main thread; the atomics only keep tests and
// helper threads honest.
std::atomic<uint32_t> g_packageSequence{1};
std::atomic<uint16_t> g_requestToken{0};

// Allocates the shared block of a package with its bytes appended.
template <typename T>
struct PackageAllocator {
    using value_type = T;

    PackageAllocator(uint32_t extra, uint8_t** bytes) : extra(extra), bytes(bytes) {}
    // allocate_shared rebinds the allocator to its own control block type, so both fields must
    // survive the conversion.
    template <typename U>
    PackageAllocator(const PackageAllocator<U>& other) : extra(other.extra), bytes(other.bytes)
    {
    }

    // Rounds the object part up to the strictest alignment, so the package bytes start aligned.
    // With a 40-byte object and an alignment of 16, (40 + 15) / 16 * 16 gives 48.
    static size_t HeadSize(size_t count)
    {
        constexpr size_t kAlign = alignof(std::max_align_t);
        return (count * sizeof(T) + kAlign - 1) / kAlign * kAlign;
    }

    T* allocate(size_t count)
    {
        const size_t head = HeadSize(count);
        auto* block = static_cast<uint8_t*>(package_pool::Allocate(head + extra));
        *bytes = block + head;
        return reinterpret_cast<T*>(block);
    }
    // The pool gets the same size as in allocate, which is why extra must stay unchanged in every
    // copy.
    void deallocate(T* block, size_t count) { package_pool::Free(block, HeadSize(count) + extra); }

    template <typename U>
    bool operator==(const PackageAllocator<U>& other) const { return extra == other.extra; }
    template <typename U>
    bool operator!=(const PackageAllocator<U>& other) const { return !(*this == other); }

    uint32_t extra;
    // Points at a local variable of Create, so only allocate may write through it; the copy kept
    // for deallocate outlives that variable.
    uint8_t** bytes;
};

bool HasPackageBytes(const uint8_t* package)
{
    return NET_ASSERT(package != nullptr, "_pPackageData");
}

} // namespace

DataPackagePtr DataPackage::Create(uint32_t length)
{
    uint8_t* bytes = nullptr;
    // The allocation happens before construction, so `bytes` is set by then.
    DataPackagePtr package = std::allocate_shared<DataPackage>(PackageAllocator<DataPackage>(length, &bytes), nullptr, length);
    package->data = bytes;
    return package;
}

DataPackagePtr BuildDataPackage(uint16_t command, const void* payload, int payloadLength)
{
    // The largest allowed payload, 65525, gives 65535, which just fits the 16-bit length field.
    const uint32_t total = static_cast<uint32_t>(payloadLength) + kPackageHeaderSize;
    DataPackagePtr package = DataPackage::Create(total);
    uint8_t* bytes = package->data;
    // fetch_add returns the value before the increment, so the first package carries 1.
    WriteBigEndian32(bytes, g_packageSequence.fetch_add(1, std::memory_order_relaxed));
    WriteBigEndian16(bytes + 4, command);
    WriteBigEndian16(bytes + 6, g_requestToken.load(std::memory_order_relaxed));
    WriteBigEndian16(bytes + kPackageLengthOffset, static_cast<uint16_t>(total));
    // An empty payload may come with a null pointer, which memcpy must not be given.
    if (payloadLength != 0)
        std::memcpy(bytes + kPackageHeaderSize, payload, static_cast<size_t>(payloadLength));
    return package;
}

void SetPackageRequestToken(uint16_t token)
{
    g_requestToken.store(token, std::memory_order_relaxed);
}

uint16_t GetPackageRequestToken()
{
    return g_requestToken.load(std::memory_order_relaxed);
}

uint32_t PeekPackageSequence()
{
    return g_packageSequence.load(std::memory_order_relaxed);
}

uint16_t BasePackage::GetCommand(const uint8_t* package)
{
    return HasPackageBytes(package) ? ReadBigEndian16(package + 4) : 0;
}

uint16_t BasePackage::GetErrorId(const uint8_t* package)
{
    return HasPackageBytes(package) ? ReadBigEndian16(package + 6) : 0;
}

uint16_t BasePackage::GetLength(const uint8_t* package)
{
    return HasPackageBytes(package) ? ReadBigEndian16(package + kPackageLengthOffset) : 0;
}

int BasePackage::GetBodyLength(const uint8_t* package)
{
    // Signed on purpose: a length field of 10 gives 0, and one of 4 gives -6 instead of a huge
    // number.
    return HasPackageBytes(package) ? int(GetLength(package)) - int(kPackageHeaderSize) : 0;
}

const uint8_t* BasePackage::GetBody(const uint8_t* package)
{
    return HasPackageBytes(package) ? package + kPackageHeaderSize : nullptr;
}
