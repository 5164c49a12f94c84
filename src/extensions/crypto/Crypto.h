#pragma once
// Digests and encodings of byte strings for the scripts: MD5 (RFC 1321,
// through OpenSSL), Base64 (standard alphabet, "=" padding, no line breaks)
// and the XXTEA cipher of the script host. AES-256 is part of the interface
// but not built in: its key length is 0 and its operations answer nothing.

#include <cstddef>
#include <string>

namespace cocos2d {
namespace extra {

class Crypto
{
public:
    static constexpr size_t kMD5Length = 16;

    static int getAES256KeyLength() { return 0; }

    // Digest of `length` bytes into 16 bytes of `output`.
    static void MD5(const void* input, size_t length, unsigned char* output);
    // 32 lower-case hexadecimal characters.
    static std::string MD5String(const void* input, size_t length);
    // The digest of the whole file, read in binary; false when it cannot be
    // opened or read. The path is used as given.
    static bool MD5File(const char* path, unsigned char* output);
    static std::string hex(const unsigned char* bytes, size_t length);

    // Room (terminating zero included) for the Base64 text of `length` bytes.
    static size_t encodeBase64Len(size_t length) { return (length + 2) / 3 * 4 + 1; }
    // Writes the text and a zero; answers the text length plus 1.
    static size_t encodeBase64(const unsigned char* input, size_t length, char* output);

    // How many leading characters of the text belong to the alphabet; the
    // decoder stops at the first one that does not ("=", a line break ...).
    static size_t base64Prefix(const char* text, size_t length);
    // Room for decoding a prefix of `count` alphabet characters.
    static size_t decodeBase64Len(size_t count) { return (count + 3) / 4 * 3 + 1; }
    // Decodes the first `count` characters, which must all be alphabet
    // characters (base64Prefix); answers the number of bytes written.
    static size_t decodeBase64(const char* text, size_t count, unsigned char* output);
};

} // namespace extra
} // namespace cocos2d
