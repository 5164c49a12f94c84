#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include "lua.h"
}

// The byte-level pieces of the protocol-buffer wire format for the scripts:
// varints, ZigZag, fixed-width little-endian values, field tags, and the
// fixed-capacity byte buffer "protobuf.IOString".

namespace pbwire {

constexpr const char* kIOStringTypeName = "protobuf.IOString";
constexpr uint32_t kIOStringCapacity = 65536;
constexpr uint32_t kIOStringMaxLength = 65535;
constexpr size_t kMaxVarintBytes = 10;

// Writes `value` as a base-128 varint into `out`; returns the byte count.
size_t EncodeVarint(uint64_t value, uint8_t* out);

// Length of the varint starting at `pos` (its last byte has bit 7 clear), or
// 0 when `pos` lies outside the data or the varint runs past its end.
size_t ScanVarint(const uint8_t* data, size_t size, int64_t pos);

// The value of a scanned varint; groups beyond bit 63 are dropped.
uint64_t DecodeVarint(const uint8_t* bytes, size_t length);

int32_t ZigZagEncode32(int32_t n);
int32_t ZigZagDecode32(int32_t n);
uint64_t ZigZagEncode64(int64_t n);
int64_t ZigZagDecode64(uint64_t n);

} // namespace pbwire

// Registers the "protobuf.IOString" metatable (its own __index) with its
// methods and the global table `pb`; leaves the stack as it was.
void lua_register_pb(lua_State* L);
