/*
 * Runs Lua expressions through eval() and compares the printed results with fixed text, covering
 * the digests, Base64 and XXTEA of cc.Crypto and the file reading of cc.HelperFunc. Most tests
 * loop over a table of LuaCase rows. Several values in one row come back joined by commas, strings
 * in quotes and zero bytes written as \0. The file tests first write their input into a TempDir,
 * and the MD5 one takes its expected digest from the native Crypto class.
 */
#include "ExtensionsFixture.h"

#include "engine/platform/FileUtils.h"
#include "extensions/crypto/Crypto.h"
#include "support/TempDir.h"

using extensiontest::ExtensionsTest;

namespace {

// One table row: the Lua source handed to eval(), and the exact text it must print. The source
// doubles as the failure message, so a failing row can be told from its neighbours.
struct LuaCase
{
    const char* expressions;
    const char* expected;
};

} // namespace

TEST_F(ExtensionsTest, MD5MeetsTheRfc1321Vectors)
{
    const LuaCase cases[] = {
        {"cc.Crypto:MD5('')", "\"d41d8cd98f00b204e9800998ecf8427e\""},
        {"cc.Crypto:MD5('a')", "\"0cc175b9c0f1b6a831c399e269772661\""},
        {"cc.Crypto:MD5('abc')", "\"900150983cd24fb0d6963f7d28e17f72\""},
        {"cc.Crypto:MD5('message digest')", "\"f96b697d7cb7938d525a2f31aaf161d0\""},
        {"cc.Crypto:MD5('abcdefghijklmnopqrstuvwxyz')", "\"c3fcd3d76192e4007dfb496cca67e13b\""},
        {"cc.Crypto:MD5('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789')",
         "\"d174ab98d277d9f5a5611c2c9f419d9f\""},
        {"cc.Crypto:MD5(string.rep('1234567890', 8))", "\"57edf4a22be3c955ac49da2e2107b67a\""},
        // Raw: the same 16 bytes; a zero byte ends the input.
        {"(cc.Crypto:MD5('abc', true):gsub('.', function(c) return string.format('%02x', c:byte()) end))",
         "\"900150983cd24fb0d6963f7d28e17f72\""},
        {"#cc.Crypto:MD5('abc', true)", "16"},
        {"cc.Crypto:MD5('abc\\0def') == cc.Crypto:MD5('abc')", "true"},
        {"cc.Crypto:MD5(nil), cc.Crypto:MD5()", "nil,nil"},
        {"cc.Crypto:MD5File('/no/such/file'), cc.Crypto:MD5File()", "nil,nil"},
    };
    for (const LuaCase& c : cases)
        EXPECT_EQ(c.expected, eval(c.expressions)) << c.expressions;
}

// Unlike cc.Crypto:MD5, which stops at a zero byte, MD5File must digest past one. The zero at
// index 10 would cut the input to ten of its 3000 bytes if the file were treated as a C string.
TEST_F(ExtensionsTest, MD5FileDigestsTheWholeFileWithZeroBytes)
{
    TempDir dir;
    std::string content(3000, 'x');
    content[10] = '\0';
    const std::string path = dir.write("data.bin", content);
    unsigned char digest[16];
    cocos2d::extra::Crypto::MD5(content.data(), content.size(), digest);
    EXPECT_EQ("\"" + cocos2d::extra::Crypto::hex(digest, 16) + "\"", eval("cc.Crypto:MD5File('" + path + "')"));
}

// Decoding stops at the first character outside the alphabet, be it '=' or a newline. In the row
// that expects 49, sixteen groups give 48 bytes, 'QU' gives one more, and the groups after '=' are
// not read. A lone 'Y' holds six bits, less than a byte, so the result is nil.
TEST_F(ExtensionsTest, Base64EncodesAndDecodesAsTheAlphabetSays)
{
    const LuaCase cases[] = {
        {"cc.Crypto:encodeBase64('abc', 3)", "\"YWJj\""},
        {"cc.Crypto:encodeBase64('ab', 2)", "\"YWI=\""},
        {"cc.Crypto:encodeBase64('a', 1)", "\"YQ==\""},
        {"cc.Crypto:encodeBase64('abcd', 2)", "\"YWI=\""},
        {"cc.Crypto:encodeBase64('\\0\\255\\1', 3)", "\"AP8B\""},
        {"cc.Crypto:encodeBase64('abc', 0), cc.Crypto:encodeBase64('abc', -4)", "nil,nil"},
        // A length beyond the string is clamped to it.
        {"cc.Crypto:encodeBase64('abc', 1000)", "\"YWJj\""},
        {"cc.Crypto:encodeBase64(nil, 3), cc.Crypto:encodeBase64()", "nil,nil"},
        {"cc.Crypto:decodeBase64('YWJj')", "\"abc\""},
        {"cc.Crypto:decodeBase64('YWI='), cc.Crypto:decodeBase64('YWI')", "\"ab\",\"ab\""},
        {"cc.Crypto:decodeBase64('YQ=='), cc.Crypto:decodeBase64('YQ')", "\"a\",\"a\""},
        {"cc.Crypto:decodeBase64('YWJj\\nZGVm')", "\"abc\""},
        {"cc.Crypto:decodeBase64('AP8B')", "\"\\0\\255\\1\""},
        {"cc.Crypto:decodeBase64(string.rep('QUJD', 30) .. '\\n' .. 'QUJD') == string.rep('ABC', 30)", "true"},
        {"#cc.Crypto:decodeBase64(string.rep('QUJD', 16) .. 'QU=' .. string.rep('QUJD', 16))", "49"},
        {"cc.Crypto:decodeBase64(''), cc.Crypto:decodeBase64('=YWJj'), cc.Crypto:decodeBase64('Y')", "nil,nil,nil"},
        {"cc.Crypto:decodeBase64(), cc.Crypto:decodeBase64({})", "nil,nil"},
        {"cc.Crypto:decodeBase64(cc.Crypto:encodeBase64(string.rep('xyz\\0', 1000), 4000)) == "
         "string.rep('xyz\\0', 1000)",
         "true"},
    };
    for (const LuaCase& c : cases)
        EXPECT_EQ(c.expected, eval(c.expressions)) << c.expressions;
}

// The ciphertext is the text padded to four-byte words plus one word for its length: 'hello' takes
// 8 + 4 = 12 bytes, 'hello world!' 12 + 4 = 16, and an empty text just 4. Key bytes past the
// sixteenth don't count, so a 19-byte key is undone by its first 16 bytes. A wrong key yields nil
// instead of garbage.
TEST_F(ExtensionsTest, XXTEARoundTripsAndRefusesWhatDoesNotDecipher)
{
    const LuaCase cases[] = {
        {"#cc.Crypto:encryptXXTEA('hello', 5, 'key', 3)", "12"},
        {"cc.Crypto:decryptXXTEA(cc.Crypto:encryptXXTEA('hello', 5, 'key', 3), 12, 'key', 3)", "\"hello\""},
        {"#cc.Crypto:encryptXXTEA('', 0, 'key', 3)", "4"},
        {"cc.Crypto:decryptXXTEA(cc.Crypto:encryptXXTEA('', 0, 'key', 3), 4, 'key', 3)", "nil"},
        {"cc.Crypto:decryptXXTEA(cc.Crypto:encryptXXTEA('a\\0b\\0c', 5, '0123456789abcdefXYZ', 19), 12, "
         "'0123456789abcdef', 16)",
         "\"a\\0b\\0c\""},
        {"cc.Crypto:decryptXXTEA(cc.Crypto:encryptXXTEA('hello world!', 12, 'k1', 2), 16, 'k2', 2)", "nil"},
        // Lengths are clamped to their strings: a longer length reads nothing beyond.
        {"cc.Crypto:decryptXXTEA(cc.Crypto:encryptXXTEA('hello', 99, 'key', 99), 99, 'key', 3)", "\"hello\""},
        {"cc.Crypto:encryptXXTEA(nil, 5, 'key', 3), cc.Crypto:encryptXXTEA('hello', 5)", "nil,nil"},
        {"cc.Crypto:getAES256KeyLength(), cc.Crypto:encryptAES256('a', 1, 'k', 1), cc.Crypto:decryptAES256()",
         "0,nil,nil"},
    };
    for (const LuaCase& c : cases)
        EXPECT_EQ(c.expected, eval(c.expressions)) << c.expressions;
}

// An empty file reads as nil, just as a missing one does, so callers can't tell the two apart.
TEST_F(ExtensionsTest, HelperFuncReadsWholeFilesThroughTheSearchPaths)
{
    TempDir dir;
    dir.write("bytes.bin", std::string("ab\0cd", 5));
    dir.write("empty.txt", "");
    const std::string folder = dir.path() + "/";
    const LuaCase cases[] = {
        {"#cc.HelperFunc:getFileData('%bytes.bin'), cc.HelperFunc:getFileData('%bytes.bin')", "5,\"ab\\0cd\""},
        {"cc.HelperFunc:getFileData('%empty.txt'), cc.HelperFunc:getFileData('%missing')", "nil,nil"},
        {"cc.HelperFunc:getFileData(), cc.HelperFunc:getFileData(nil)", "nil,nil"},
    };
    for (const LuaCase& c : cases) {
        std::string expressions = c.expressions;
        // Each '%' in a row stands for the temporary folder, whose path is known only at run time.
        // The search restarts from the front after each replacement, so it ends only if the
        // folder's path holds no '%'.
        for (size_t at; (at = expressions.find('%')) != std::string::npos;)
            expressions.replace(at, 1, folder);
        EXPECT_EQ(c.expected, eval(expressions)) << expressions;
    }
    // With the folder on the search path, the bare file name is enough; the rows above used full
    // paths.
    cocos2d::FileUtils::getInstance()->addSearchPath(dir.path());
    EXPECT_EQ("5", eval("#cc.HelperFunc:getFileData('bytes.bin')"));
}
