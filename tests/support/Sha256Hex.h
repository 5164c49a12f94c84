/*
 * Hashes a string's bytes, embedded zeros included, in one OpenSSL call and spells the digest as
 * text.
 */
#pragma once

#include <openssl/sha.h>

#include <string>

// The SHA-256 digest of `data` as 64 lower-case hex digits.
inline std::string Sha256Hex(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        // High half first: 0x0a gives "0a", keeping its zero.
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0xF]);
    }
    return hex;
}
