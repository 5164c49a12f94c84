// Results of a megabyte that extension modules hand Lua again and again,
// none of them kept: Lua's memory for them stays within the README's bound.

#include "ExtensionsFixture.h"

#include <string>

#include "support/LuaMemoryHeld.h"
#include "support/TempDir.h"

using extensiontest::ExtensionsTest;

TEST_F(ExtensionsTest, MegabyteResultsHandedOverAgainAndAgainKeepLuasMemoryBounded)
{
    TempDir dir;
    const std::string file = dir.write("megabyte.bin", std::string(1u << 20, 'f'));
    std::string numbers = "[0";
    for (int i = 1; i < 131072; ++i) // a table of a megabyte (8 bytes an entry)
        numbers += ",1";
    numbers += "]";
    dir.write("numbers.json", numbers);
    ASSERT_EQ("", run(kMostHeldSource));
    ASSERT_EQ("", run("require 'pack'"));
    ASSERT_EQ("", run("FILE = '" + file + "' NUMBERS = cc.HelperFunc:getFileData('" + dir.file("numbers.json") +
                      "') READS = 0 "
                      "local bytes = {} for i = 1, 4096 do bytes[i] = string.char(i * 7 % 256, i % 251) end "
                      "PATTERN = table.concat(bytes):rep(129)"));

    struct Case
    {
        const char* name;
        const char* make;
        double kilobytes = 1024; // of the largest value
    };
    const Case cases[] = {
        // The file changes at each read: equal texts would be one string in Lua.
        {"a file's bytes", "function() READS = READS + 1 local f = io.open(FILE, 'r+b') "
                           "f:write(string.format('%08d', READS)) f:close() "
                           "return cc.HelperFunc:getFileData(FILE) end"},
        {"a decoded JSON array", "function() return require('cjson').decode(NUMBERS) end"},
        // Strings that differ: a pattern of 8 KiB read from another offset each time.
        {"an unpacked string",
         "function() READS = READS % 4096 + 1 return string.unpack(PATTERN, 'A1048576', READS) end"},
        // Lengths that differ: each text differs.
        {"a base64 encoding",
         "function() READS = READS % 4096 + 1 return cc.Crypto:encodeBase64(PATTERN, 1048576 - READS) end", 1366},
        {"an XXTEA encryption",
         "function() READS = READS % 4096 + 1 return cc.Crypto:encryptXXTEA(PATTERN, 1048576 - READS, 'key', 3) end",
         1028},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_TRUE(heldWithinReadmeLuaBound(eval("mostHeld(" + std::string(c.make) + ", 200)"), c.kilobytes, why))
            << c.name << ": " << why;
    }
    run("FILE, NUMBERS, READS, PATTERN, mostHeld = nil");
}
