// Enciphered script chunks on untrusted bytes. The first byte chooses the
// form: 0, signed bytes that were never enciphered (a wrong key, damage);
// 1, the rest enciphered with the stack's key, so it deciphers and
// compiles as the same text would plainly; 2, the cipher itself, with a key
// of any length, round trip. Chunks are compiled, never run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include "lua.h"
}

#include "engine/base/Log.h"
#include "script/LuaStack.h"
#include "script/xxtea.h"
#include "support/fuzz/FuzzSupport.h"

using namespace cocos2d;

namespace {

const std::string kKey = "k6keyx";
const std::string kSign = "SIGNATURE!";

// Frees a cipher result.
struct Owned {
    unsigned char* bytes;
    ~Owned() { std::free(bytes); }
};

// LuaJIT compiles bytecode without checking it; scripts are trusted once
// deciphered, so bytecode is out of this target's reach.
bool IsBytecode(const unsigned char* bytes, size_t length)
{
    return length > 0 && bytes[0] == 0x1b;
}

// The status of compiling `chunk` through the stack; the stack is left empty.
int Compile(LuaStack* stack, const std::string& chunk)
{
    lua_State* L = stack->getLuaState();
    const int status = stack->loadBuffer(L, chunk.data(), chunk.size(), "fuzz");
    lua_settop(L, 0);
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LuaStack* stack = [] {
        setLogSink([](const std::string&) {});
        LuaStack* made = LuaStack::create();
        made->retain();
        made->setCipherKeyAndSign(kKey.data(), int(kKey.size()), kSign.data(), int(kSign.size()));
        return made;
    }();
    if (size == 0 || size > 65536)
        return 0;
    const unsigned char* rest = data + 1;
    const unsigned int length = unsigned(size - 1);
    const auto* key = reinterpret_cast<const unsigned char*>(kKey.data());
    switch (data[0] % 3) {
    case 0: {
        unsigned int plainLength = 0;
        Owned plain{xxtea_decrypt(rest, length, key, unsigned(kKey.size()), &plainLength)};
        if (plain.bytes && IsBytecode(plain.bytes, plainLength))
            return 0;
        const int status = Compile(stack, kSign + std::string(reinterpret_cast<const char*>(rest), length));
        if (!plain.bytes && status == 0)
            fuzz_support::Fail("a chunk that does not decipher compiled");
        break;
    }
    case 1: {
        // Enciphered empty text is the bare length word, which by design
        // never deciphers; bytecode is out of reach as above.
        if (length == 0 || IsBytecode(rest, length))
            return 0;
        unsigned int cipherLength = 0;
        Owned cipher{xxtea_encrypt(rest, length, key, unsigned(kKey.size()), &cipherLength)};
        if (!cipher.bytes)
            return 0; // nothing to encipher
        const std::string text(reinterpret_cast<const char*>(rest), length);
        const int enciphered =
            Compile(stack, kSign + std::string(reinterpret_cast<const char*>(cipher.bytes), cipherLength));
        // Plain text that happens to begin with the sign would be read as enciphered.
        if (text.compare(0, kSign.size(), kSign) != 0 && enciphered != Compile(stack, text))
            fuzz_support::Fail("an enciphered chunk compiled otherwise than its text");
        break;
    }
    default: {
        if (length < 1)
            return 0;
        const unsigned int keyLength = std::min<unsigned>(rest[0] % 24, length - 1);
        const unsigned char* anyKey = rest + 1;
        const unsigned char* plain = rest + 1 + keyLength;
        const unsigned int plainLength = length - 1 - keyLength;
        if (plainLength == 0)
            return 0; // the bare length word, as above
        unsigned int cipherLength = 0;
        Owned cipher{xxtea_encrypt(plain, plainLength, anyKey, keyLength, &cipherLength)};
        if (!cipher.bytes)
            return 0;
        unsigned int backLength = 0;
        Owned back{xxtea_decrypt(cipher.bytes, cipherLength, anyKey, keyLength, &backLength)};
        if (!back.bytes || backLength != plainLength || std::memcmp(back.bytes, plain, plainLength) != 0)
            fuzz_support::Fail("a deciphered text differs from the one enciphered");
        break;
    }
    }
    return 0;
}
