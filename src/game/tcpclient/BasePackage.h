#pragma once

#include <cstdint>
#include <memory>

// Wire layout of one game package, every field big-endian:
//   0 u32 sequence | 4 u16 command | 6 u16 token (error id when received)
//   8 u16 total length, header included (10..65535) | 10 payload
constexpr uint32_t kPackageHeaderSize = 10;
constexpr uint32_t kPackageMaxSize = 65535;
constexpr uint32_t kPackageMaxPayload = kPackageMaxSize - kPackageHeaderSize;
constexpr uint32_t kPackageLengthOffset = 8;

inline uint16_t ReadBigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void WriteBigEndian16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void WriteBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

struct DataPackage;
using DataPackagePtr = std::shared_ptr<DataPackage>;

// One whole package, header included. Shared between the main thread and the
// network thread; the last owner frees the bytes.
struct DataPackage {
    // A package of `length` bytes (contents unset). The bytes live in the
    // same allocation as the shared count: one allocation per package.
    static DataPackagePtr Create(uint32_t length);

    DataPackage(uint8_t* bytes, uint32_t length) : data(bytes), length(length) {}
    DataPackage(const DataPackage&) = delete;
    DataPackage& operator=(const DataPackage&) = delete;

    uint8_t* data;
    uint32_t length;
};

// Builds an outgoing package with the next sequence number and the current
// request token. Callers guarantee 0 <= payloadLength <= kPackageMaxPayload and
// that payload holds that many bytes.
DataPackagePtr BuildDataPackage(uint16_t command, const void* payload, int payloadLength);

// The request token copied into every package built after it is set.
void SetPackageRequestToken(uint16_t token);
uint16_t GetPackageRequestToken();

// The sequence number the next built package will carry.
uint32_t PeekPackageSequence();

// Read-only view of a received package's header, in place. Each accessor
// checks that it was given package bytes.
struct BasePackage {
    static uint16_t GetCommand(const uint8_t* package);
    static uint16_t GetErrorId(const uint8_t* package);
    static uint16_t GetLength(const uint8_t* package);
    static int GetBodyLength(const uint8_t* package);
    static const uint8_t* GetBody(const uint8_t* package);
};
