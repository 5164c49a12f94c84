/*
 * Enciphers and deciphers byte strings with XXTEA on a fresh buffer of 32-bit words, leaving the
 * input untouched. Both entry points pack the bytes, bring the words to host order, run the rounds
 * in place and swap back, so the stored bytes don't depend on the host. The plain length travels
 * as the last word and is mixed with the rest, which lets deciphering use it as a plausibility
 * check.
 */
#include "script/xxtea.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

struct Key {
    uint32_t words[4];
};

uint32_t loadLittleEndian(const unsigned char* bytes)
{
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would run
    // into the sign bit at << 24. Bytes 01 02 03 04 give 0x04030201.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

Key prepareKey(const unsigned char* key, unsigned int keyLength)
{
    unsigned char padded[16] = {};
    if (key != nullptr)
        std::memcpy(padded, key, keyLength < 16 ? keyLength : 16);
    Key prepared;
    for (int i = 0; i < 4; ++i)
        prepared.words[i] = loadLittleEndian(padded + 4 * i);
    return prepared;
}

// Words are kept in host order inside a buffer that holds the bytes in file
// order, so both conversions are no-ops on little-endian hosts.
void swapToHostOrder(uint32_t* words, size_t count)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t i = 0; i < count; ++i)
        words[i] = __builtin_bswap32(words[i]);
#else
    (void)words;
    (void)count;
#endif
}

inline uint32_t mix(uint32_t y, uint32_t z, uint32_t sum, uint32_t keyWord)
{
    return ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (keyWord ^ z));
}

void encipherWords(uint32_t* v, size_t n, const Key& key)
{
    if (n < 2)
        return;
    // Short blocks get more rounds: 32 for n = 2, 23 for n = 3, and 6 once n exceeds 52.
    uint32_t rounds = uint32_t(6 + 52 / n);
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    while (rounds-- > 0) {
        sum += kDelta;
        const uint32_t e = sum >> 2 & 3;
        size_t p = 0;
        for (; p < n - 1; ++p) {
            const uint32_t y = v[p + 1];
            z = v[p] += mix(y, z, sum, key.words[(p & 3) ^ e]);
        }
        // The last word's right neighbour is v[0], already changed in this round; p is n - 1 here
        // and still picks the key word.
        const uint32_t y = v[0];
        z = v[n - 1] += mix(y, z, sum, key.words[(p & 3) ^ e]);
    }
}

void decipherWords(uint32_t* v, size_t n, const Key& key)
{
    if (n < 2)
        return;
    const uint32_t rounds = uint32_t(6 + 52 / n);
    // Starts at the sum enciphering ended with, wrapping modulo 2^32, and steps back. Words are
    // also undone last to first, so each mix sees the same neighbours as when it was added.
    uint32_t sum = rounds * kDelta;
    uint32_t y = v[0];
    for (uint32_t r = 0; r < rounds; ++r) {
        const uint32_t e = sum >> 2 & 3;
        // The key word index cycles with p; a per-round table saves the xor.
        const uint32_t k[4] = {key.words[0 ^ e], key.words[1 ^ e], key.words[2 ^ e],
                               key.words[3 ^ e]};
        size_t p = n - 1;
        for (; p > 0; --p) {
            const uint32_t z = v[p - 1];
            y = v[p] -= mix(y, z, sum, k[p & 3]);
        }
        const uint32_t z = v[n - 1];
        y = v[0] -= mix(y, z, sum, k[0]);
        sum -= kDelta;
    }
}

// A zero-filled buffer of `wordCount` words plus one spare byte for the
// terminating zero, holding `length` bytes of `data`.
unsigned char* packWords(const unsigned char* data, uint64_t length, uint64_t wordCount)
{
    unsigned char* buffer = static_cast<unsigned char*>(std::calloc(wordCount * 4 + 1, 1));
    if (buffer != nullptr && length > 0)
        std::memcpy(buffer, data, length);
    return buffer;
}

} // namespace

unsigned char* xxtea_encrypt(const unsigned char* data, unsigned int data_len,
                             const unsigned char* key, unsigned int key_len,
                             unsigned int* ret_length)
{
    *ret_length = 0;
    const uint64_t dataWords = (uint64_t(data_len) + 3) / 4;
    const uint64_t totalWords = dataWords + 1;
    // The 64-bit arithmetic keeps the rounding from wrapping before this test. Five bytes take two
    // data words plus the length word, so 12 bytes come out.
    if (totalWords * 4 > UINT32_MAX)
        return nullptr;

    unsigned char* buffer = packWords(data, data_len, totalWords);
    if (buffer == nullptr)
        return nullptr;
    uint32_t* words = reinterpret_cast<uint32_t*>(buffer);
    // The length word is left out, since it is stored as a host-order number next.
    swapToHostOrder(words, dataWords);
    words[dataWords] = data_len;
    encipherWords(words, totalWords, prepareKey(key, key_len));
    swapToHostOrder(words, totalWords);

    *ret_length = unsigned(totalWords * 4);
    return buffer;
}

unsigned char* xxtea_decrypt(const unsigned char* data, unsigned int data_len,
                             const unsigned char* key, unsigned int key_len,
                             unsigned int* ret_length)
{
    *ret_length = 0;
    const uint64_t n = (uint64_t(data_len) + 3) / 4;
    // Below two words the plausible-length window 4n-7..4n-4 is empty.
    if (n < 2)
        return nullptr;

    unsigned char* buffer = packWords(data, data_len, n);
    if (buffer == nullptr)
        return nullptr;
    uint32_t* words = reinterpret_cast<uint32_t*>(buffer);
    swapToHostOrder(words, n);
    decipherWords(words, n, prepareKey(key, key_len));

    const uint64_t plainLength = words[n - 1];
    // Adding on both sides avoids unsigned underflow. For n = 3 only lengths 5 to 8 pass, which
    // also keeps the terminator below inside the buffer.
    if (plainLength + 7 < 4 * n || plainLength + 4 > 4 * n) {
        std::free(buffer);
        return nullptr;
    }
    swapToHostOrder(words, n - 1);
    // Overwrites the first padding byte or, when the data fill their words, the first byte of the
    // length word, so plainLength must be read before this.
    buffer[plainLength] = 0;
    *ret_length = unsigned(plainLength);
    return buffer;
}
