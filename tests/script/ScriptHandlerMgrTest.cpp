/*
 * Checks how ScriptHandlerMgr files Lua function ids under an object's address and a type, first
 * through its C++ calls and then through the functions it offers to Lua. An id keeps a function in
 * the Lua state: replacing an entry, removing it or destroying the engine object it belongs to
 * releases the id, and holdsFunction shows whether that happened. The manager is one instance
 * shared by the tests, so handlers have to be cleared from a key after use, which the Lua
 * fixture's TearDown does for its node.
 */
#include "HostFixture.h"

#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "script/LuaCallFunc.h"

namespace {

using cocos2d::handler_type;
using cocos2d::ScriptHandlerMgr;

class ScriptHandlerMgrTest : public hosttest::LuaHostTest
{
protected:
    // A released id gives false; the clean afterwards removes a pushed function, so the probe
    // leaves the Lua stack empty.
    bool holdsFunction(int handler)
    {
        const bool holds = stack->pushFunctionByHandler(handler);
        stack->clean();
        return holds;
    }

    ScriptHandlerMgr* manager = ScriptHandlerMgr::getInstance();
    int key = 0; // any address serves as a key
};

TEST_F(ScriptHandlerMgrTest, ASecondHandlerOfATypeReplacesTheFirstAtTheEnd)
{
    const int first = recordingHandler();
    const int other = recordingHandler();
    const int second = recordingHandler();
    manager->addObjectHandler(&key, first, handler_type::NODE);
    manager->addObjectHandler(&key, other, handler_type::CALLFUNC);
    // Replacing removes the old entry and appends the new one, so CALLFUNC moves to the front. Had
    // the handler kept its place, the custom number below would follow CALLFUNC's type instead.
    manager->addObjectHandler(&key, second, handler_type::NODE);

    EXPECT_FALSE(holdsFunction(first)) << "the replaced id is released";
    EXPECT_TRUE(holdsFunction(second));
    EXPECT_EQ(manager->getObjectHandler(&key, handler_type::NODE), second);
    EXPECT_EQ(manager->getObjectHandler(&key, handler_type::CALLFUNC), other);
    // The list is now [CALLFUNC, NODE]: a custom number follows the last entry.
    EXPECT_EQ(manager->addCustomHandler(&key, recordingHandler()), 1);
    manager->removeObjectAllHandlers(&key);
    EXPECT_FALSE(holdsFunction(second));
    EXPECT_FALSE(holdsFunction(other));
    EXPECT_EQ(manager->getObjectHandler(&key, handler_type::NODE), 0);
}

TEST_F(ScriptHandlerMgrTest, CustomNumbersFollowTheLastEntry)
{
    // An object without entries starts at 10000, and each further number is the last entry's type
    // plus one.
    EXPECT_EQ(manager->addCustomHandler(&key, recordingHandler()), 10000);
    EXPECT_EQ(manager->addCustomHandler(&key, recordingHandler()), 10001);
    EXPECT_EQ(manager->addCustomHandler(&key, recordingHandler()), 10002);
    // Taking out all three leaves the object without entries, so numbering starts over instead of
    // going on at 10003.
    for (int number : {10000, 10001, 10002})
        manager->removeObjectHandler(&key, static_cast<handler_type>(number));
    EXPECT_EQ(manager->addCustomHandler(&key, recordingHandler()), 10000)
        << "an emptied list starts again";
    manager->removeObjectAllHandlers(&key);

    int other = 0;
    const int zoom = recordingHandler();
    manager->addObjectHandler(&other, zoom, handler_type::SCROLLVIEW_ZOOM);
    manager->addObjectHandler(&other, recordingHandler(), handler_type::SCROLLVIEW_SCROLL);
    // SCROLLVIEW_SCROLL is 21 and stands last, so the custom number is 22, which is also
    // SCROLLVIEW_ZOOM. Two entries then share that type, and the lookup gives the older one.
    EXPECT_EQ(manager->addCustomHandler(&other, recordingHandler()), 22);
    EXPECT_EQ(manager->getObjectHandler(&other, handler_type::SCROLLVIEW_ZOOM), zoom)
        << "the first entry of a type that occurs twice";
    manager->removeObjectAllHandlers(&other);
}

TEST_F(ScriptHandlerMgrTest, MissingObjectsAndTypesAreNotErrors)
{
    // A null object is ignored on the way in. The lookup answers 0 for a missing object or type,
    // so callers must read 0 as no handler.
    manager->addObjectHandler(nullptr, recordingHandler(), handler_type::NODE);
    EXPECT_EQ(manager->getObjectHandler(nullptr, handler_type::NODE), 0);
    EXPECT_EQ(manager->getObjectHandler(&key, handler_type::KEYPAD), 0);
    manager->removeObjectHandler(&key, handler_type::KEYPAD);
    manager->removeObjectAllHandlers(&key);
    manager->removeObjectAllHandlers(nullptr);
}

class ScriptHandlerMgrLuaTest : public ScriptHandlerMgrTest
{
protected:
    void SetUp() override
    {
        ScriptHandlerMgrTest::SetUp();
        hosttest::declareClass(L, "cc", "Ref", "");
        hosttest::declareClass(L, "cc", "Node", "cc.Ref");
        node = cocos2d::Node::create();
        node->retain();
        stack->pushObject(node, "cc.Node");
        lua_setglobal(L, "__node");
        run("__mgr = ScriptHandlerMgr:getInstance()");
    }
    void TearDown() override
    {
        // The handlers go first, while the node is still alive; then Lua lets go of it, and the
        // fixture's own reference is released last.
        manager->removeObjectAllHandlers(node);
        run("__node = nil; __mgr = nil");
        node->release();
        ScriptHandlerMgrTest::TearDown();
    }

    std::string errorOf(const std::string& code)
    {
        const int status = luaL_dostring(L, code.c_str());
        // The text is copied before the stack is cleared, because Lua may free the string once
        // nothing refers to it. An empty result means the code raised no error.
        std::string message = status != 0 ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return message;
    }

    cocos2d::Node* node = nullptr;
};

TEST_F(ScriptHandlerMgrLuaTest, RegisterTruncatesTheTypeAndReturnsTheLastArgument)
{
    // 5.9 is cut to 5, the KEYPAD type, for filing, while the value handed back is the argument
    // itself and keeps its fraction.
    run("__back = __mgr:registerScriptHandler(__node, function() return 3 end, 5.9)");
    EXPECT_EQ(global("__back"), "5.9");
    const int handler = manager->getObjectHandler(node, handler_type::KEYPAD);
    ASSERT_NE(handler, 0);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 3);

    run("__mgr:unregisterScriptHandler(__node, 5)");
    EXPECT_EQ(manager->getObjectHandler(node, handler_type::KEYPAD), 0);
    EXPECT_FALSE(holdsFunction(handler));

    run("__mgr:registerScriptHandler(__node, function() end, 0)");
    run("__mgr:registerScriptHandler(__node, function() end, 1)");
    run("__mgr:removeObjectAllHandlers(__node)");
    EXPECT_EQ(manager->getObjectHandler(node, handler_type::NODE), 0);
    EXPECT_EQ(manager->getObjectHandler(node, handler_type::MENU_CLICKED), 0);
}

TEST_F(ScriptHandlerMgrLuaTest, ANilObjectPassesTheChecksAndRegistersNothing)
{
    const int before = recordingHandler();
    // Ids rise by one, so the gap of two between before and after is the id this call used up,
    // although nothing was filed under the null object.
    run("__mgr:registerScriptHandler(nil, function() end, 1)");
    const int after = recordingHandler();
    EXPECT_EQ(after, before + 2) << "the function still received an id";
    EXPECT_EQ(manager->getObjectHandler(nullptr, handler_type::MENU_CLICKED), 0);
}

TEST_F(ScriptHandlerMgrLuaTest, ErrorTexts)
{
    struct Case {
        const char* code;
        const char* text;
        bool exact;
    };
    // Calls with a wrong number or kind of arguments fail in the argument check; a nil manager
    // with good arguments passes that check and fails afterwards with its own text. The spelling
    // scriptHanlderMgr is part of the expected text, so it has to match the binding letter for
    // letter.
    const Case cases[] = {
        {"ScriptHandlerMgr.getInstance()", "error in function 'getInstance'.", false},
        {"__mgr:registerScriptHandler(__node, 'no function', 1)",
         "error in function 'registerScriptHandler'.", false},
        {"__mgr:registerScriptHandler(__node, function() end, 1, 'extra')",
         "error in function 'registerScriptHandler'.", false},
        {"__mgr:unregisterScriptHandler(__node, 'x')", "error in function 'unregisterScriptHandler'.",
         false},
        {"__mgr:removeObjectAllHandlers(__node, 1)", "error in function 'removeObjectAllHandlers'.",
         false},
        {"ScriptHandlerMgr.registerScriptHandler(nil, __node, function() end, 1)",
         "invalid 'scriptHanlderMgr' in function "
         "'tolua_Cocos2d_ScriptHandlerMgr_registerScriptHandler00'\n",
         true},
        {"ScriptHandlerMgr.unregisterScriptHandler(nil, __node, 1)",
         "invalid 'scriptHanlderMgr' in function "
         "'tolua_Cocos2d_ScriptHandlerMgr_unregisterScriptHandler00'\n",
         true},
        {"ScriptHandlerMgr.removeObjectAllHandlers(nil, __node)",
         "invalid 'scriptHanlderMgr' in function "
         "'tolua_Cocos2d_ScriptHandlerMgr_removeObjectAllHandlers00'\n",
         true},
    };
    for (const Case& c : cases) {
        const std::string message = errorOf(c.code);
        // Lua prefixes the caller's position; the text itself is exact.
        const std::string text = c.text;
        if (c.exact)
            EXPECT_TRUE(message.size() >= text.size() &&
                        message.compare(message.size() - text.size(), text.size(), text) == 0)
                << c.code << ": " << message;
        else
            EXPECT_NE(message.find(c.text), std::string::npos) << c.code << ": " << message;
    }
}

TEST_F(ScriptHandlerMgrLuaTest, LuaCallFuncRunsItsCallbackAndClonesWithItsOwnHandler)
{
    std::vector<std::pair<void*, cocos2d::Node*>> calls;
    auto* action = cocos2d::LuaCallFunc::create(
        [&calls](void* self, cocos2d::Node* target) { calls.emplace_back(self, target); });
    action->setTarget(node);
    action->execute();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, action);
    EXPECT_EQ(calls[0].second, node);

    EXPECT_EQ(action->clone(), nullptr) << "no CALLFUNC handler";

    const int handler = handlerOf("function() return 8 end");
    manager->addObjectHandler(action, handler, handler_type::CALLFUNC);
    // The copy gets an id of its own for the same function. Removing the copy's handlers therefore
    // leaves the original's id usable, which the call returning 8 confirms.
    cocos2d::LuaCallFunc* copy = action->clone();
    ASSERT_NE(copy, nullptr);
    const int copyHandler = manager->getObjectHandler(copy, handler_type::CALLFUNC);
    EXPECT_NE(copyHandler, handler);
    copy->execute();
    EXPECT_EQ(calls.size(), 2u) << "the callback is copied";

    manager->removeObjectAllHandlers(copy);
    EXPECT_TRUE(holdsFunction(handler));
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 8);
    manager->removeObjectAllHandlers(action);

    // Without a Lua callback the engine's call-func behaviour runs.
    cocos2d::Node* reached = nullptr;
    // Made with new instead of create, so the test owns the reference and releases it at the end.
    auto* plain = new cocos2d::LuaCallFunc();
    plain->initWithFunction([&reached](cocos2d::Node* target) { reached = target; });
    plain->setTarget(node);
    plain->execute();
    EXPECT_EQ(reached, node);
    plain->release();
}

TEST_F(ScriptHandlerMgrLuaTest, HandlersOfObjectsScriptsNeverReceivedGoWhenTheObjectDies)
{
    // Filed by native code under objects that never reached Lua.
    auto* unseen = cocos2d::Node::create();
    unseen->retain();
    const int handler = handlerOf("function() end");
    manager->addObjectHandler(unseen, handler, handler_type::NODE);
    const int custom = handlerOf("function() end");
    auto* other = cocos2d::Node::create();
    other->retain();
    manager->addCustomHandler(other, custom);
    unseen->release();
    other->release();
    // The releases above give up the test's references; clearing the pool drops the ones left from
    // create, and only then do the objects die and their handlers go.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_FALSE(holdsFunction(handler));
    EXPECT_FALSE(holdsFunction(custom));

    // A cloned call-func action is never pushed: its duplicated id goes with it.
    auto* action = cocos2d::LuaCallFunc::create([](void*, cocos2d::Node*) {});
    manager->addObjectHandler(action, handlerOf("function() end"), handler_type::CALLFUNC);
    cocos2d::LuaCallFunc* copy = action->clone();
    ASSERT_NE(copy, nullptr);
    copy->retain();
    // Read while the copy lives, since its address is the key and the id cannot be looked up after
    // its death.
    const int copyHandler = manager->getObjectHandler(copy, handler_type::CALLFUNC);
    ASSERT_TRUE(holdsFunction(copyHandler));
    copy->release();
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_FALSE(holdsFunction(copyHandler));
}

TEST_F(ScriptHandlerMgrLuaTest, HandlerTypesOutsideTheIntegerRangeFollowTheNumberRules)
{
    // NaN and numbers beyond 32 bits become INT32_MIN, as every integer read does.
    for (const char* number : {"0/0", "1e300", "-1e300", "2^31"}) {
        run(std::string("__mgr:registerScriptHandler(__node, function() end, ") + number + ")");
        EXPECT_NE(manager->getObjectHandler(node, static_cast<handler_type>(INT32_MIN)), 0) << number;
        // The same conversion applies in both calls, so the entry filed under INT32_MIN is found
        // again; 2^31 is 2147483648, one above the largest 32-bit integer.
        run(std::string("__mgr:unregisterScriptHandler(__node, ") + number + ")");
        EXPECT_EQ(manager->getObjectHandler(node, static_cast<handler_type>(INT32_MIN)), 0) << number;
    }
}

TEST_F(ScriptHandlerMgrLuaTest, ScheduleHandlerDelegateIsAnInertRef)
{
    auto* delegate = cocos2d::ScheduleHandlerDelegate::create();
    delegate->scheduleFunc(0.5f);
    // A count still at one shows that scheduling took no reference to the delegate.
    EXPECT_EQ(delegate->getReferenceCount(), 1u);
}

} // namespace
