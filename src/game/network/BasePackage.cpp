/*
 * Builds outgoing packages and reads header fields back from raw package bytes. The header is
 * big-endian: sequence number at offset 0, command at 4, a 16-bit field at 6, then the total
 * length, with the body behind it. The field at 6 carries the request token when a package is
 * built here and is read as the error id by GetErrorId.
 */
#include "game/network/BasePackage.h"

#include <atomic>
#include <cstring>

#include "game/network/NetAssert.h"

namespace {

// Packages are built on the main thread; the atomics only keep tests and
// helper threads honest.
std::atomic<uint32_t> g_packageSequence{1};
std::atomic<uint16_t> g_requestToken{0};

bool HasPackageBytes(const uint8_t* package)
{
    // The result of the assertion is the getters' guard: on false they return 0 or nullptr without
    // reading.
    return NET_ASSERT(package != nullptr, "_pPackageData");
}

} // namespace

DataPackagePtr BuildDataPackage(uint16_t command, const void* payload, int payloadLength)
{
    const uint32_t total = static_cast<uint32_t>(payloadLength) + kPackageHeaderSize;
    auto package = std::make_shared<DataPackage>(total);
    uint8_t* bytes = package->data.get();
    // fetch_add returns the old value, so the first package carries 1 and PeekPackageSequence
    // shows the number the next build will take.
    WriteBigEndian32(bytes, g_packageSequence.fetch_add(1, std::memory_order_relaxed));
    WriteBigEndian16(bytes + 4, command);
    WriteBigEndian16(bytes + 6, g_requestToken.load(std::memory_order_relaxed));
    WriteBigEndian16(bytes + kPackageLengthOffset, static_cast<uint16_t>(total));
    // An empty payload skips the copy, so its pointer may be null.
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
    // The length field includes the header. The subtraction is done in int, so a field smaller
    // than the header gives a negative result instead of wrapping.
    return HasPackageBytes(package) ? int(GetLength(package)) - int(kPackageHeaderSize) : 0;
}

const uint8_t* BasePackage::GetBody(const uint8_t* package)
{
    return HasPackageBytes(package) ? package + kPackageHeaderSize : nullptr;
}
