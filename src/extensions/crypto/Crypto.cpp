/*
 * Computes MD5 digests through OpenSSL's EVP calls and converts Base64 both ways. Decoding takes
 * two calls: base64Prefix measures the leading run of alphabet characters, and decodeBase64 trusts
 * that count without checking the characters again. Both read one lookup table, the only state
 * shared here.
 */
#include "extensions/crypto/Crypto.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "encoding/Hex.h"

namespace cocos2d {
namespace extra {

namespace {

// Alphabet index of each byte; 64 for bytes outside the alphabet.
struct DecodeTable
{
    unsigned char index[256];
    DecodeTable()
    {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::memset(index, 64, sizeof(index));
        for (unsigned char i = 0; i < 64; ++i)
            index[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
};

const DecodeTable& decodeTable()
{
    // Built on the first call, under the language's guard for local statics, and only read
    // afterwards.
    static const DecodeTable table;
    return table;
}

struct DigestContextDeleter
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); } // wipes it
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};

} // namespace

void Crypto::MD5(const void* input, size_t length, unsigned char* output)
{
    unsigned int written = 0;
    EVP_Digest(input, length, output, &written, EVP_md5(), nullptr);
}

std::string Crypto::MD5String(const void* input, size_t length)
{
    unsigned char digest[kMD5Length];
    MD5(input, length, digest);
    return hex(digest, kMD5Length);
}

bool Crypto::MD5File(const char* path, unsigned char* output)
{
    // A null path leaves the pointer empty, and unique_ptr skips its deleter then, so fclose is
    // not handed null.
    std::unique_ptr<FILE, FileCloser> file(path ? std::fopen(path, "rb") : nullptr);
    if (!file)
        return false;
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return false;
    unsigned char chunk[1024];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0)
        EVP_DigestUpdate(context.get(), chunk, got);
    // fread returns 0 at the end of the file and on an error alike; without this test a broken
    // read would pass off the digest of a part as the whole.
    if (std::ferror(file.get()))
        return false;
    unsigned int written = 0;
    return EVP_DigestFinal_ex(context.get(), output, &written) == 1;
}

std::string Crypto::hex(const unsigned char* bytes, size_t length)
{
    return encoding::lowerHex(bytes, length);
}

// Output needs four characters for every three input bytes begun, plus the terminator, which the
// result counts: 5 bytes give 8 characters and return 9.
size_t Crypto::encodeBase64(const unsigned char* input, size_t length, char* output)
{
    // EVP_EncodeBlock takes an int length; feed it in slices of whole groups.
    constexpr size_t kSlice = 3u << 28;
    size_t written = 0;
    while (length > 0) {
        // A full slice is a multiple of three bytes, so padding can appear only at the very end.
        const size_t take = length < kSlice ? length : kSlice;
        written += static_cast<size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(output + written), input, static_cast<int>(take)));
        input += take;
        length -= take;
    }
    // Needed for empty input, where the loop writes nothing and the result is 1.
    output[written] = '\0';
    return written + 1;
}

namespace {

// Alphabet test by ranges, branch-free so blocks of it vectorise.
inline unsigned char inAlphabet(unsigned char c)
{
    // The casts wrap values below a range to large ones ('@' - 'A' becomes 255), so one comparison
    // checks both ends.
    return static_cast<unsigned char>((static_cast<unsigned char>(c - 'A') < 26) |
                                      (static_cast<unsigned char>(c - 'a') < 26) |
                                      (static_cast<unsigned char>(c - '0') < 10) | (c == '+') | (c == '/'));
}

} // namespace

// Padding is outside the alphabet and ends the run: "QUI=" gives 3.
size_t Crypto::base64Prefix(const char* text, size_t length)
{
    // Whole blocks first; the block holding the end is searched bytewise.
    constexpr size_t kBlock = 64;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t count = 0;
    while (length - count >= kBlock) {
        unsigned char all = 1;
        for (size_t i = 0; i < kBlock; ++i)
            all &= inAlphabet(bytes[count + i]);
        if (!all)
            break;
        count += kBlock;
    }
    const DecodeTable& table = decodeTable();
    while (count < length && table.index[static_cast<unsigned char>(text[count])] < 64)
        ++count;
    return count;
}

// Output needs three bytes per whole group, plus one or two for a tail of two or three characters.
size_t Crypto::decodeBase64(const char* text, size_t count, unsigned char* output)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* table = decodeTable().index;
    const size_t whole = count / 4 * 4;
    size_t written = 0;
    // Whole groups through OpenSSL (no padding or blanks in them), in slices
    // that fit its int length.
    constexpr size_t kSlice = 1u << 30;
    for (size_t done = 0; done < whole;) {
        // A full slice is a multiple of four, so no group is split between calls.
        const size_t take = whole - done < kSlice ? whole - done : kSlice;
        EVP_DecodeBlock(output + written, in + done, static_cast<int>(take));
        written += take / 4 * 3;
        done += take;
    }
    const unsigned char* tail = in + whole;
    switch (count - whole) {
    case 2:
        output[written++] = static_cast<unsigned char>(table[tail[0]] << 2 | table[tail[1]] >> 4);
        break;
    case 3:
        // For "QUI" the indexes are 16, 20 and 8: 64 | 1 is 65, then 320 | 2 is cut by the cast to
        // 66, giving "AB".
        output[written++] = static_cast<unsigned char>(table[tail[0]] << 2 | table[tail[1]] >> 4);
        output[written++] = static_cast<unsigned char>(table[tail[1]] << 4 | table[tail[2]] >> 2);
        break;
    default: // 0, or a lone character that carries no whole byte
        break;
    }
    return written;
}

} // namespace extra
} // namespace cocos2d
