/*
 * Compares xxtea_encrypt and xxtea_decrypt with a reference cipher written out here, with fixed
 * answers and with each other. The reference works on 32-bit words, so referenceEncrypt packs the
 * bytes, adds the length word and pads or cuts the key before calling it. Library results pass
 * through take, which copies and frees the buffer, so the tests handle plain values. Deciphering
 * is also tried on forged length words, wrong keys and damaged input, where a null result is
 * expected.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "script/xxtea.h"

namespace {

// The published XXTEA (Corrected Block TEA, Wheeler and Needham): n > 1
// enciphers n words, n < -1 deciphers -n words.
void referenceBtea(uint32_t* v, int n, const uint32_t key[4])
{
    // Added to sum once per round; unsigned arithmetic wraps modulo 2^32, which the cipher relies
    // on.
    const uint32_t delta = 0x9e3779b9;
    auto mx = [&](uint32_t y, uint32_t z, uint32_t sum, unsigned p, unsigned e) {
        return ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
    };
    if (n > 1) {
        // Short blocks get more rounds: 2 words give 6 + 26 = 32, while 17 words give 6 + 3 = 9.
        unsigned rounds = 6 + 52 / n;
        uint32_t sum = 0, z = v[n - 1], y;
        do {
            sum += delta;
            const unsigned e = (sum >> 2) & 3;
            // Declared outside the loop because the last word's step below still needs p, which is
            // n - 1 by then.
            unsigned p;
            for (p = 0; p < unsigned(n - 1); p++) {
                y = v[p + 1];
                z = v[p] += mx(y, z, sum, p, e);
            }
            y = v[0];
            z = v[n - 1] += mx(y, z, sum, p, e);
        } while (--rounds);
    } else if (n < -1) {
        n = -n;
        unsigned rounds = 6 + 52 / n;
        // Starts at the sum that enciphering ended with and counts down, so the rounds are undone
        // in reverse order.
        uint32_t sum = rounds * delta, y = v[0], z;
        do {
            const unsigned e = (sum >> 2) & 3;
            unsigned p;
            // Runs from the last word down, since each word was mixed with neighbours that must be
            // restored in the opposite order. It leaves p at 0 for the step on v[0].
            for (p = n - 1; p > 0; p--) {
                z = v[p - 1];
                y = v[p] -= mx(y, z, sum, p, e);
            }
            z = v[n - 1];
            y = v[0] -= mx(y, z, sum, p, e);
            sum -= delta;
        } while (--rounds);
    }
}

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

struct Result {
    Bytes bytes;
    bool null = true;
    unsigned length = 0;
};

// Takes ownership of a buffer from the library, copies it and releases it with free. The buffer
// must hold length + 1 bytes, because the byte after the data is read too. A null buffer leaves
// null true and bytes empty, but length is still recorded.
Result take(unsigned char* buffer, unsigned length)
{
    Result result;
    result.length = length;
    if (buffer != nullptr) {
        result.null = false;
        result.bytes.assign(buffer, buffer + length);
        EXPECT_EQ(buffer[length], 0) << "results end with a zero byte";
        std::free(buffer);
    }
    return result;
}

Result encrypt(const Bytes& data, const Bytes& key)
{
    // A start value other than 0 shows whether the call sets the length when it returns null.
    unsigned length = 99;
    unsigned char* buffer =
        xxtea_encrypt(data.data(), unsigned(data.size()), key.data(), unsigned(key.size()), &length);
    return take(buffer, length);
}

Result decrypt(const Bytes& data, const Bytes& key)
{
    unsigned length = 99;
    unsigned char* buffer =
        xxtea_decrypt(data.data(), unsigned(data.size()), key.data(), unsigned(key.size()), &length);
    return take(buffer, length);
}

// What the reference produces for data followed by the length word.
Bytes referenceEncrypt(const Bytes& data, const Bytes& key)
{
    // Rounds up to whole words: 5 bytes give n = 2, and the length word makes 3 words, or 12
    // bytes.
    const size_t n = (data.size() + 3) / 4;
    std::vector<uint32_t> words(n + 1, 0);
    if (!data.empty())
        std::memcpy(words.data(), data.data(), data.size());
    words[n] = uint32_t(data.size());
    uint32_t k[4] = {};
    std::memcpy(k, key.data(), key.size() < 16 ? key.size() : 16);
    // With empty data this passes n = 1, which neither branch of referenceBtea handles, so the
    // length word stays as it is.
    referenceBtea(words.data(), int(n + 1), k);
    Bytes out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
}

Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes patterned(size_t length, unsigned seed)
{
    Bytes out(length);
    // Repeatable bytes; seed 1 gives 10, 141, then 272 & 0xFF = 16.
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>((i * 131 + seed * 7 + 3) & 0xFF);
    return out;
}

TEST(XxteaTest, KnownAnswersOfThePublishedAlgorithm)
{
    struct Case {
        std::string plain, key, cipherHex;
    };
    const Case cases[] = {
        {"abc", "OrvaneKey", "88f41f64b3111ce4"},
        {"print('hello from a chunk')", "0123456789abcdef",
         "9353c779aca44b3e2007e66cacdf1b78b7d74170920840f51f3f60916a272de4"},
    };
    for (const Case& c : cases) {
        const Result sealed = encrypt(bytesOf(c.plain), bytesOf(c.key));
        EXPECT_EQ(sealed.bytes, fromHex(c.cipherHex)) << c.plain;
        const Result opened = decrypt(fromHex(c.cipherHex), bytesOf(c.key));
        ASSERT_FALSE(opened.null) << c.plain;
        EXPECT_EQ(opened.bytes, bytesOf(c.plain));
    }
}

TEST(XxteaTest, RoundTripsEveryLengthUpTo64AndMatchesTheReference)
{
    // Key lengths below, at and above 16 bytes, so padding and cutting both meet every data
    // length.
    const Bytes keys[] = {bytesOf("k"), bytesOf("sixkey"), bytesOf("exactly16bytes!!"),
                          bytesOf("a key longer than sixteen bytes")};
    for (const Bytes& key : keys) {
        for (size_t length = 0; length <= 64; ++length) {
            const Bytes plain = patterned(length, unsigned(key.size()));
            const Result sealed = encrypt(plain, key);
            ASSERT_FALSE(sealed.null);
            // Length 5 gives 4 * (2 + 1) = 12, and length 64 gives 68.
            EXPECT_EQ(sealed.length, 4 * ((length + 3) / 4 + 1)) << length;
            EXPECT_EQ(sealed.bytes, referenceEncrypt(plain, key)) << length;

            const Result opened = decrypt(sealed.bytes, key);
            if (length == 0) {
                EXPECT_TRUE(opened.null) << "one word never passes the length check";
                EXPECT_EQ(opened.length, 0u);
            } else {
                ASSERT_FALSE(opened.null) << length;
                EXPECT_EQ(opened.length, length);
                EXPECT_EQ(opened.bytes, plain);
            }
        }
    }
}

TEST(XxteaTest, EmptyDataEnciphersToTheBareLengthWord)
{
    const Result sealed = encrypt(Bytes(), bytesOf("sixkey"));
    // The length word is 0 and a single word is not enciphered, so four zero bytes come out
    // whatever the key.
    EXPECT_EQ(sealed.bytes, Bytes(4, 0));
    EXPECT_TRUE(decrypt(sealed.bytes, bytesOf("sixkey")).null);
    EXPECT_TRUE(decrypt(Bytes(), bytesOf("sixkey")).null);
}

TEST(XxteaTest, ShortKeysArePaddedWithZerosAndLongKeysCut)
{
    const Bytes plain = bytesOf("some chunk bytes");
    Bytes padded = bytesOf("sixkey");
    padded.resize(16, 0);
    EXPECT_EQ(encrypt(plain, bytesOf("sixkey")).bytes, encrypt(plain, padded).bytes);

    const Bytes longKey = bytesOf("0123456789abcdefXYZW");
    const Bytes firstSixteen(longKey.begin(), longKey.begin() + 16);
    EXPECT_EQ(encrypt(plain, longKey).bytes, encrypt(plain, firstSixteen).bytes);
    EXPECT_NE(encrypt(plain, longKey).bytes, encrypt(plain, bytesOf("other key")).bytes);
}

TEST(XxteaTest, DecipheringChecksTheStoredLengthWindow)
{
    // Two words: the plausible lengths are 4n-7 = 1 through 4n-4 = 4.
    const Bytes key = bytesOf("window");
    // The six key bytes fill the front of k and the rest stays zero, matching the padding expected
    // of the library.
    uint32_t k[4] = {};
    std::memcpy(k, key.data(), key.size());
    struct Case {
        uint32_t storedLength;
        bool accepted;
    };
    // Both edges of the window are tried, with the first value outside it on each side.
    const Case cases[] = {{0, false}, {1, true}, {4, true}, {5, false}, {9, false}};
    for (const Case& c : cases) {
        // On a little-endian machine this word is the bytes "abcd". Enciphering it with a chosen
        // length word forges input that xxtea_encrypt would not produce.
        uint32_t words[2] = {0x64636261u, c.storedLength};
        referenceBtea(words, 2, k);
        const Bytes cipher(reinterpret_cast<unsigned char*>(words),
                           reinterpret_cast<unsigned char*>(words) + 8);
        const Result opened = decrypt(cipher, key);
        EXPECT_EQ(!opened.null, c.accepted) << c.storedLength;
        EXPECT_EQ(opened.length, c.accepted ? c.storedLength : 0u);
        if (c.accepted) {
            // Takes the first storedLength characters, so a stored length of 1 must give just "a".
            EXPECT_EQ(opened.bytes, bytesOf(std::string("abcd", c.storedLength)));
        }
    }
}

TEST(XxteaTest, WrongKeyOrDamagedDataGiveNull)
{
    // 200 bytes make 50 words plus the length word, so only a deciphered length from 197 to 200
    // would pass. A wrong key is caught by this check alone, not by a checksum.
    const Bytes plain = patterned(200, 1);
    const Result sealed = encrypt(plain, bytesOf("right key"));
    EXPECT_TRUE(decrypt(sealed.bytes, bytesOf("wrong key")).null);

    Bytes damaged = sealed.bytes;
    damaged[damaged.size() - 1] ^= 0x40;
    EXPECT_TRUE(decrypt(damaged, bytesOf("right key")).null);

    // These 36 bytes are nine whole words, so they can be deciphered, but the last word must then
    // land between 29 and 32 to be accepted.
    EXPECT_TRUE(decrypt(bytesOf("plain text that was never enciphered"), bytesOf("right key")).null);
}

} // namespace
