// "CCArray" for older scripts: the engine's object array under its old name,
// every function with its edge cases, and the module's error texts.

#include "BindingFixture.h"

#include "engine/platform/Boxed.h"
#include "support/TempDir.h"

namespace {

// Drives CCArray from Lua snippets and compares the text that run returns. SetUp creates nodes a
// to d and a shared array, base, holding a, b and c; the snippets work on copies of it or on
// arrays of their own, except for the error cases, which call base with bad arguments. One test
// follows reference counts through the engine's autorelease pool, since the release flags cannot
// be judged from the array's contents.
class CCArrayTest : public bindingtest::BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before Lua code is run.
        ASSERT_FALSE(HasFatalFailure());
        for (const char* name : {"a", "b", "c", "d"})
            newNode(name);
        // base and items are globals, so later run calls can reach them. items turns the array's
        // indexes from 0 to count - 1 into a Lua table starting at 1, which run can print in
        // order.
        run("base = CCArray:create(); base:addObject(a); base:addObject(b); base:addObject(c); "
            "function items(array) local t = {} "
            "  for i = 0, array:count() - 1 do t[#t + 1] = array:objectAtIndex(i) end return t end");
    }

    void TearDown() override
    {
        // Drops the Lua reference to the array first, while run still has a state to work in.
        run("base = nil");
        BindingTest::TearDown();
    }
};

TEST_F(CCArrayTest, EveryFunctionWorksOnTheEngineArray)
{
    struct Case
    {
        const char* code; // runs after `local arr = CCArray:createWithArray(base)` (a, b, c)
        // The results as run prints them: separated by commas, strings in double quotes, nodes by
        // name and tables in braces.
        const char* expected;
    };
    // An index out of range yields nil or changes nothing, and a fraction is cut, so 1.9 reads
    // index 1, which is b. A failed search gives 4294967295, the largest 32-bit unsigned value.
    // The fast removals move the last element into the gap: taking a from {a,b,c} leaves {c,b}.
    // The last case confirms that changing the copies left base as it was.
    const Case cases[] = {
        {"return tolua.type(arr), items(arr)", "\"CCArray\", {a,b,c}"},
        {"return CCArray:create():count()", "0"},
        {"local x = CCArray:createWithObject(b); return x:count(), x:objectAtIndex(0)", "1, b"},
        {"return CCArray:createWithObject(nil):count()", "0"},
        {"return CCArray:createWithCapacity(10):capacity() >= 10, CCArray:createWithCapacity(-5):count()",
         "true, 0"},
        {"return arr:count(), arr:capacity() >= 3", "3, true"},
        {"return arr:indexOfObject(b), arr:indexOfObject(d), arr:indexOfObject(nil)", "1, 4294967295, 4294967295"},
        {"return arr:objectAtIndex(2), arr:objectAtIndex(3), arr:objectAtIndex(-1), arr:objectAtIndex(1.9)",
         "c, nil, nil, b"},
        {"return arr:lastObject(), CCArray:create():lastObject()", "c, nil"},
        {"local r = arr:randomObject(); return r == a or r == b or r == c, CCArray:create():randomObject()",
         "true, nil"},
        {"return arr:isEqualToArray(base), arr:isEqualToArray(CCArray:create()), arr:isEqualToArray(nil)",
         "true, false, false"},
        {"return arr:containsObject(b), arr:containsObject(d)", "true, false"},
        {"arr:addObject(d); arr:addObject(nil); return items(arr)", "{a,b,c,d}"},
        {"arr:addObjectsFromArray(base); return arr:count(), arr:objectAtIndex(3)", "6, a"},
        {"arr:insertObject(d, 1); arr:insertObject(d, 99); return items(arr)", "{a,d,b,c}"},
        {"arr:removeLastObject(); return items(arr)", "{a,b}"},
        {"arr:removeObject(b); return items(arr)", "{a,c}"},
        {"arr:removeObjectAtIndex(0); arr:removeObjectAtIndex(7); return items(arr)", "{b,c}"},
        {"arr:removeObjectsInArray(CCArray:createWithObject(a)); return items(arr)", "{b,c}"},
        {"arr:removeAllObjects(); return arr:count()", "0"},
        {"arr:fastRemoveObject(a); return items(arr)", "{c,b}"},
        {"arr:fastRemoveObjectAtIndex(1); arr:fastRemoveObjectAtIndex(5); return items(arr)", "{a,c}"},
        {"arr:exchangeObject(a, c); return items(arr)", "{c,b,a}"},
        {"arr:exchangeObjectAtIndex(0, 1); arr:exchangeObjectAtIndex(0, 9); return items(arr)", "{b,a,c}"},
        {"arr:reverseObjects(); return items(arr)", "{c,b,a}"},
        {"arr:addObject(d); arr:removeLastObject(); arr:reduceMemoryFootprint(); return arr:capacity()", "3"},
        {"arr:replaceObjectAtIndex(1, d); arr:replaceObjectAtIndex(5, d); return items(arr)", "{a,d,c}"},
        {"return arr:count(), items(base)", "3, {a,b,c}"},
    };
    // Each case gets a fresh copy, so no case sees the changes of another.
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("local arr = CCArray:createWithArray(base); ") + c.code), c.expected) << c.code;
}

TEST_F(CCArrayTest, ReleaseFlagsDecideWhetherTheArrayLetsGo)
{
    cocos2d::Node* solo = newNode("solo");
    // Pending autoreleases are settled before the count is read; otherwise a later clear would
    // lower it and distort the comparison.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    const unsigned int before = solo->getReferenceCount();
    struct Case
    {
        const char* code;
        // 1 where the flag is false: the element leaves the array, but the reference the array
        // took is not given back.
        unsigned int kept; // references the array leaves behind
    };
    const Case cases[] = {
        {"x:removeObject(solo)", 0},
        {"x:removeObject(solo, true)", 0},
        {"x:removeObject(solo, false)", 1},
        {"x:removeLastObject()", 0},
        {"x:removeLastObject(false)", 1},
        {"x:removeObjectAtIndex(0, false)", 1},
        {"x:replaceObjectAtIndex(0, a, false)", 1},
        {"x:replaceObjectAtIndex(0, a)", 0},
    };
    for (const Case& c : cases) {
        run(std::string("local x = CCArray:createWithObject(solo); ") + c.code);
        // Settles what the snippet left in the pool, so that only lasting references are counted.
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(solo->getReferenceCount(), before + c.kept) << c.code;
        // Gives back the reference left behind, so the next case starts from the same count. With
        // a starting count of 1, removeObject(solo, false) leaves 2 and this returns it to 1.
        for (unsigned int i = 0; i < c.kept; ++i)
            solo->release();
    }
}

TEST_F(CCArrayTest, ReadsAPropertyListArray)
{
    TempDir folder;
    const std::string path = folder.write(
        "list.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                      "<string>text</string><integer>3</integer><real>1.5</real><true/>"
                      "<array><string>inner</string></array></array></plist>");
    // The five top-level elements include the nested array, which counts as one and sits at index
    // 4. Elements are cast to their own type before its methods are called.
    EXPECT_EQ(run("local x = CCArray:createWithContentsOfFile('" + path + "'); "
                  "return x:count(), tolua.cast(x:objectAtIndex(0), 'CCString'):getCString(), "
                  "tolua.cast(x:objectAtIndex(4), 'CCArray'):count()"),
              "5, \"text\", 1");
    // A file that cannot be read gives an empty array and not nil, so count can still be called.
    EXPECT_EQ(run("return CCArray:createWithContentsOfFile('/nonexistent.plist'):count()"), "0");
}

TEST_F(CCArrayTest, WrongArgumentsAndNullSelfRaiseTheModuleTexts)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // Covers a surplus argument, wrong types, a missing index and calls with a dot, which pass no
    // self or class table.
    const Case cases[] = {
        {"base:count(1)", "error: error in function 'count'."},
        {"base:addObject(5)", "error: error in function 'addObject'."},
        {"base:insertObject(a)", "error: error in function 'insertObject'."},
        {"base:removeObject(a, 1)", "error: error in function 'removeObject'."},
        {"base:exchangeObjectAtIndex(0, 'x')", "error: error in function 'exchangeObjectAtIndex'."},
        {"CCArray.create()", "error: error in function 'create'."},
        {"CCArray:createWithArray(a)", "error: error in function 'createWithArray'."},
        {"CCArray.count(a)", "error: error in function 'count'."},
    };
    for (const Case& c : cases) {
        const std::string result = run(c.code);
        // Only the beginning is compared, because more text may follow the fixed part. A result
        // shorter than that is taken whole and simply fails to match.
        EXPECT_EQ(result.substr(0, std::string(c.expected).size()), c.expected) << c.code << " -> " << result;
    }
    // A nil self passes the argument check and is caught by a separate one with its own text,
    // whereas the node in CCArray.count(a) already fails the first.
    EXPECT_EQ(run("CCArray.count(nil)"), "error: invalid 'self' in function 'count'");
    EXPECT_EQ(run("CCArray.insertObject(nil, a, 0)"), "error: invalid 'self' in function 'insertObject'");
}

} // namespace
