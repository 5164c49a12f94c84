// cc.Crypto's decoders on untrusted bytes. The first byte chooses:
//  even: Base64 text; the decoder must agree with a plain bit-by-bit reading
//        of the same prefix, and encoding what came out must decode to it again;
//  odd:  an XXTEA key (the next byte gives its length, up to 20) and a
//        ciphertext; what deciphers is never longer than the ciphertext and
//        enciphers back to text that deciphers to it again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/crypto/Crypto.h"
#include "script/xxtea.h"
#include "support/fuzz/FuzzSupport.h"

using cocos2d::extra::Crypto;

namespace {

struct Owned {
    unsigned char* bytes;
    ~Owned() { std::free(bytes); }
};

// Six bits a character, whole bytes only.
std::vector<unsigned char> PlainDecode(const char* text, size_t count)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    unsigned bits = 0, held = 0;
    for (size_t i = 0; i < count; ++i) {
        bits = (bits << 6 | unsigned(kAlphabet.find(text[i]))) & 0xfff;
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<unsigned char>(bits >> held));
        }
    }
    return bytes;
}

std::vector<unsigned char> Decode(const char* text, size_t length)
{
    const size_t count = Crypto::base64Prefix(text, length);
    if (count > length)
        fuzz_support::Fail("the Base64 prefix is longer than the text");
    std::vector<unsigned char> bytes(Crypto::decodeBase64Len(count));
    bytes.resize(Crypto::decodeBase64(text, count, bytes.data()));
    if (bytes != PlainDecode(text, count))
        fuzz_support::Fail("Base64 decoded otherwise than bit by bit");
    return bytes;
}

void CheckBase64(const char* text, size_t length)
{
    const std::vector<unsigned char> bytes = Decode(text, length);
    if (bytes.empty())
        return;
    std::string encoded(Crypto::encodeBase64Len(bytes.size()), '\0');
    encoded.resize(Crypto::encodeBase64(bytes.data(), bytes.size(), encoded.data()) - 1);
    if (Decode(encoded.data(), encoded.size()) != bytes)
        fuzz_support::Fail("encoded bytes did not decode to themselves");
}

void CheckXXTEA(const unsigned char* data, size_t size)
{
    if (size < 1)
        return;
    const unsigned keyLength = std::min<unsigned>(data[0] % 21, unsigned(size - 1));
    const unsigned char* key = data + 1;
    const unsigned char* cipher = key + keyLength;
    const unsigned cipherLength = unsigned(size - 1 - keyLength);
    unsigned plainLength = 0;
    Owned plain{xxtea_decrypt(cipher, cipherLength, key, keyLength, &plainLength)};
    if (!plain.bytes)
        return;
    if (plainLength > cipherLength)
        fuzz_support::Fail("deciphered text longer than its ciphertext");
    if (plainLength == 0)
        return; // an empty text enciphers to nothing
    unsigned againLength = 0;
    Owned again{xxtea_encrypt(plain.bytes, plainLength, key, keyLength, &againLength)};
    unsigned backLength = 0;
    Owned back{again.bytes ? xxtea_decrypt(again.bytes, againLength, key, keyLength, &backLength) : nullptr};
    if (!back.bytes || backLength != plainLength || std::memcmp(back.bytes, plain.bytes, plainLength) != 0)
        fuzz_support::Fail("a deciphered text did not survive enciphering again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    if (data[0] % 2 == 0)
        CheckBase64(reinterpret_cast<const char*>(data + 1), size - 1);
    else
        CheckXXTEA(data + 1, size - 1);
    return 0;
}
