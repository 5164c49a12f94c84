// What the README's "Writing a game's scripts" tells a game's author, each
// statement tried by a game script through the real program.

#include "ScriptGuideFixture.h"

namespace {

// Game scripts in Lua are handed to run(), which plays them in the real program and gives back the
// exit code, output and errors. What a script passes to report() is read afterwards from results
// under the same name and as text, so a number is compared with "1", a boolean with "true" and a
// missing value with "nil". Speech is looked for as "[speech]" lines in the output, and saved
// settings in settingFile(). Where run() gets a second argument it is a number of frames, which
// must outlast the timers the script sets.
TEST_F(ScriptGuideTest, AnyTextIsSpokenInGestureModeAtOnceOrAfterWhatIsBeingSaid)
{
    // The calls follow the gesture switch: one text before it is on, three calls while it is on,
    // one after it is off. SetFinger and SaveSettingIni at the end leave a setting behind for the
    // second run of this test, so they must stay in this script.
    const ChildRun first = run(R"(
        report("before", MemComm.TextToSound("not heard"))
        local layer = InteractiveClass.GesturesBaseLayer:create()
        layer:SetGesturesEnable(true)
        report("now", MemComm.TextToSound("你好"))
        report("queued", MemComm.TextToSoundCache("then this"))
        report("nothing", MemComm.TextToSound())
        layer:SetGesturesEnable(false)
        MemComm.TextToSound("silent again")
        MusicManager:getInstance():SetFinger(1)
        MusicManager:getInstance():SaveSettingIni()
    )");
    EXPECT_EQ(first.exitCode(), 0) << first.errors;
    EXPECT_EQ(results["now"], "1");
    EXPECT_EQ(results["queued"], "1");
    EXPECT_EQ(results["nothing"], "0");
    const auto hello = first.output.find("[speech] 你好\n");
    ASSERT_NE(hello, std::string::npos) << first.output;
    // Searching from the position of the first text proves the order as well: the queued text must
    // come after it.
    EXPECT_NE(first.output.find("[speech] then this\n", hello), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("not heard"), std::string::npos) << "gesture mode is off by default";
    EXPECT_EQ(first.output.find("silent again"), std::string::npos) << first.output;

    // A saved "finger" other than 0 puts the next start in gesture mode
    // before any layer.
    const ChildRun second = run(R"(MemComm.TextToSound("heard at once"))");
    // This script makes no layer and switches nothing on, so the text can be heard only because of
    // the setting the first run saved.
    EXPECT_NE(second.output.find("[speech] heard at once\n"), std::string::npos) << second.output;
}

TEST_F(ScriptGuideTest, FrameworkHelpersAreUndefinedAndTheSchedulerRunsAFunctionOnce)
{
    // rawget reads the globals table without its metatable, so a guard on undefined names can
    // neither raise an error nor supply a value. The variable id is declared before the call that
    // fills it, because the callback must capture that local in order to unschedule itself. The
    // node belongs to the running scene, since actions do not advance on a node outside one.
    const ChildRun result = run(R"(
        for _, name in ipairs({"performWithDelay", "schedule", "class", "handler", "display"}) do
            report(name, rawget(_G, name))
        end
        local scene = cc.Scene:create()
        cc.Director:getInstance():runWithScene(scene)
        local scheduler = cc.Director:getInstance():getScheduler()
        local calls, id = 0, nil
        id = scheduler:scheduleScriptFunc(function(dt)
            scheduler:unscheduleScriptEntry(id)
            calls = calls + 1
            report("scheduled", calls)
        end, 0.1, false)
        local node = cc.Node:create()
        scene:addChild(node)
        node:runAction(cc.Sequence:create(cc.DelayTime:create(0.1), cc.CallFunc:create(function()
            report("action", "ran")
        end)))
    )", 60);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    for (const char* name : {"performWithDelay", "schedule", "class", "handler", "display"})
        EXPECT_EQ(results[name], "nil") << name;
    // At about 1/60 s a frame, 60 frames last one second, room for several more calls at the 0.1 s
    // interval. A count of 1 therefore shows that the unscheduling worked, not that the run was
    // too short.
    EXPECT_EQ(results["scheduled"], "1") << "ran once in 60 frames, then unscheduled";
    EXPECT_EQ(results["action"], "ran");
}

// A splash screen: A, then a fade to B, which asks for a fade to C once it is
// in. Every scene hears each event once, C runs, and A and B are let go.
TEST_F(ScriptGuideTest, ASplashSceneAsksForTheNextFromItsEnterTransitionFinish)
{
    // The timers are spaced so that both fades are over before the check. The first fade starts at
    // about 0.25 s and ends near 0.75 s, the second starts then and ends near 1.25 s, and the
    // check runs at 2.5 s. 200 frames of 1/60 s give about 3.3 s. The scenes table keeps the Lua
    // values of A and B but does not retain the native objects, so tolua.isnull can tell that
    // those are gone.
    const ChildRun result = run(R"(
        local director = cc.Director:getInstance()
        local scenes, heard = {}, {}
        local function watched(name, onEvent)
            local scene = cc.Scene:create()
            scenes[name], heard[name] = scene, {}
            scene:registerScriptHandler(function(event)
                table.insert(heard[name], event)
                if onEvent then onEvent(event) end
            end)
            return scene
        end
        local deltas = {}
        local scheduler = director:getScheduler()
        local each
        each = scheduler:scheduleScriptFunc(function(dt)
            deltas[#deltas + 1] = dt
            if #deltas == 2 then scheduler:unscheduleScriptEntry(each) end
        end, 0, false)
        director:runWithScene(watched("A"))
        local later
        later = scheduler:scheduleScriptFunc(function()
            scheduler:unscheduleScriptEntry(later)
            director:replaceScene(cc.TransitionFade:create(0.5, watched("B", function(event)
                if event == "enterTransitionFinish" then
                    director:replaceScene(cc.TransitionFade:create(0.5, watched("C")))
                end
            end)))
        end, 0.25, false)
        local check
        check = scheduler:scheduleScriptFunc(function()
            scheduler:unscheduleScriptEntry(check)
            for name, events in pairs(heard) do report(name, table.concat(events, " ")) end
            report("C runs", director:getRunningScene() == scenes.C and scenes.C:isRunning())
            report("A and B let go", tolua.isnull(scenes.A) and tolua.isnull(scenes.B))
            report("first ticks", string.format("%.4f %.4f", deltas[1], deltas[2]))
        end, 2.5, false)
    )", 200);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    // The whole list is compared as one string, so an event that is repeated, absent or out of
    // order fails the test.
    for (const char* gone : {"A", "B"})
        EXPECT_EQ(results[gone], "enter enterTransitionFinish exitTransitionStart exit cleanup") << gone;
    // C is still the running scene when the lists are reported, so it has no exit or cleanup
    // events yet.
    EXPECT_EQ(results["C"], "enter enterTransitionFinish");
    EXPECT_EQ(results["C runs"], "true");
    EXPECT_EQ(results["A and B let go"], "true");
    // The frame after the first scene came in passed no time; the next one a frame's.
    EXPECT_EQ(results["first ticks"], "0.0000 0.0167");
}

// Covers how values are limited and scaled on their way into the file, and that a setter alone
// changes the running program but not the file.
TEST_F(ScriptGuideTest, MusicManagerSettersAreWrittenBySaveSettingIniUnderTheirKeys)
{
    const ChildRun result = run(R"(
        local m = MusicManager:getInstance()
        m:SetBgSoundVolume(0.5)
        m:SetEffectSoundVolume(2)           -- held at 1
        m:SetTTSSoundVolume(7)
        m:SetTTSSpeed(8)
        m:SetTTSPitch(-3)                   -- held at 0
        m:SetIsOpenEffectSound(false)
        m:SetFinger(1)
        m:SetWindowsSizeType(3)
        m:SaveSettingIni()
        m:SetTTSSpeed(2)                    -- not saved
        report("speed", m:GetTTSSpeed())
    )");
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    // The getter gives the value set after the save, while the file checked below must still hold
    // the 8 from before it.
    EXPECT_EQ(results["speed"], "2");
    const std::string saved = settingFile();
    // The two sound volumes are set on a scale of 0 to 1 and saved times ten: 0.5 becomes 5, and 2
    // is held at 1 and becomes 10. The speech volume is also saved times ten, 7 as 70, but speed
    // and pitch are saved as they are. Switches are saved as 0 or 1. The script never touches
    // bIsOpenBgSound, so its 1 is the value it had without being set.
    for (const char* pair : {"\"BgSoundVolume\":5", "\"EffectSoundVolume\":10", "\"TTSSoundVolume\":70",
                             "\"TTSSpeed\":8", "\"TTSPitch\":0", "\"bIsOpenEffectSound\":0", "\"finger\":1",
                             "\"WindowsSizeType\":3", "\"bIsOpenBgSound\":1"})
        EXPECT_NE(saved.find(pair), std::string::npos) << pair << " in " << saved;
}

// A refused key raises no error in the script: the program still ends with 0, the value is not
// stored, and the log line is the only notice.
TEST_F(ScriptGuideTest, UserDefaultKeysThatAreNoXmlNamesAreRefusedWithALogLine)
{
    struct Key
    {
        // Pasted unescaped into single-quoted Lua strings, so a key with a quote or a backslash
        // would break the generated script.
        const char* key;
        bool kept;
    };
    // The refused keys hold a space, start with a digit, are empty, or start with the reserved
    // "xml". The kept ones show that an underscore, letters outside ASCII, and a dot or hyphen
    // after the first character are fine.
    const Key keys[] = {{"slot 1", false}, {"1st", false}, {"", false}, {"xmlSave", false},
                        {"slot_1", true},  {"first", true}, {"名字", true}, {"a-b.c", true}};
    std::string script = "local u = cc.UserDefault:getInstance()\n";
    // Each key is set to 7 and read back with -1 as the default, so 7 means it was stored and -1
    // that it was not.
    for (const Key& k : keys)
        script += std::string("u:setIntegerForKey('") + k.key + "', 7); report('" + k.key +
                  "', u:getIntegerForKey('" + k.key + "', -1))\n";
    const ChildRun result = run(script);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    for (const Key& k : keys) {
        EXPECT_EQ(results[k.key], k.kept ? "7" : "-1") << "'" << k.key << "'";
        const std::string line = std::string("UserDefault: the key \"") + k.key + "\" is no XML name; not stored";
        // Compares both ways: a refused key must have its log line, and a kept key must not.
        EXPECT_EQ(result.output.find(line) != std::string::npos, !k.kept) << line;
    }
}

// Counts script handlers before and after two ways of using a layer: building a new one each time,
// and moving one layer from scene to scene.
TEST_F(ScriptGuideTest, GestureHandlersStayForGoodSoAKeptLayerIsReusedAcrossScenes)
{
    // The count walks the table with pairs because its keys are reference ids, which need not form
    // a gapless list. The second count starts after the kept layer is built, so that layer's own
    // five handlers are left out. retain() keeps the layer alive between removeFromParent and
    // addChild, when no parent holds it, and the removal must come first because a node may have
    // only one parent. release() gives that hold back once the last scene owns the layer.
    const ChildRun result = run(R"(
        local mapping = debug.getregistry()["toluafix_refid_function_mapping"] or {}
        local function handlers() local n = 0; for _ in pairs(mapping) do n = n + 1 end; return n end
        local function build()
            local layer = InteractiveClass.GesturesBaseLayer:create()
            layer:SetGesturesEnable(true)
            layer:RegisterScreenHandler(function() end, function() end, function() end, function() end, 1)
            layer:PushElement(0, "kept item", 1, function() end, 0, 0, 1)
            return layer
        end
        local director = cc.Director:getInstance()
        local before = handlers()
        for _ = 1, 3 do
            local layer = build()
            layer:DelAllElement()
        end
        report("fresh", handlers() - before)

        local kept = build()
        kept:retain()
        local after = handlers()
        for _ = 1, 3 do
            local scene = cc.Scene:create()
            kept:removeFromParent()
            scene:addChild(kept)
            director:replaceScene(scene)
        end
        report("kept", handlers() - after)
        kept:SoundNextText()
        kept:release() -- the scene now holds it
    )");
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    // Four screen handlers and one for the element make five a layer, and three layers make 15.
    // DelAllElement has run on each of them by then, so it does not release handlers.
    EXPECT_EQ(results["fresh"], "15") << "five handlers a layer, none released";
    EXPECT_EQ(results["kept"], "0");
    // The layer still speaks its element after three moves, so reusing it costs no function.
    EXPECT_NE(result.output.find("[speech] kept item"), std::string::npos) << result.output;
}

// Runs the same steps for four switches, building the setter and getter names from a common
// ending.
TEST_F(ScriptGuideTest, SoundSwitchesTakeTrueOrFalseAndTheSpeechVolumeGetterIsSpelledVomume)
{
    // Methods fetched by name are plain functions, so m is passed to them explicitly. The switch
    // is set to false before the numbers are tried: if 1 were taken as true, the "kept" value
    // would show it. pcall turns the refusal into a message to report, where an uncaught error
    // would end the script. The last report reads GetTTSSoundVolume with a dot and does not call
    // it, so an absent method gives nil and no error.
    const ChildRun result = run(R"(
        local m = MusicManager:getInstance()
        for _, name in ipairs({"BgSound", "EffectSound", "PeopleEffectSound", "TTSSound"}) do
            local set, get = m["SetIsOpen" .. name], m["GetIsOpen" .. name]
            set(m, false)
            report(name .. ".false", get(m))
            for _, number in ipairs({0, 1}) do
                local ok, message = pcall(set, m, number)
                report(name .. "." .. number, ok and "accepted" or message)
            end
            report(name .. ".kept", get(m))
            set(m, true)
            report(name .. ".true", get(m))
        end
        m:SetTTSSoundVolume(7)
        report("Vomume", m:GetTTSSoundVomume())
        report("Volume", m.GetTTSSoundVolume)
    )");
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    for (const std::string name : {"BgSound", "EffectSound", "PeopleEffectSound", "TTSSound"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(results[name + ".false"], "false");
        // The message must name the binding of the very switch under test, for example
        // 'lua_MusicManager_MusicManager_SetIsOpenBgSound' for "BgSound.0".
        for (const char* number : {"0", "1"})
            EXPECT_NE(results[name + "." + number].find("invalid arguments in function "
                                                        "'lua_MusicManager_MusicManager_SetIsOpen" + name + "'"),
                      std::string::npos)
                << number << ": " << results[name + "." + number];
        EXPECT_EQ(results[name + ".kept"], "false") << "a refused number changes nothing";
        EXPECT_EQ(results[name + ".true"], "true");
    }
    EXPECT_EQ(results["Vomume"], "7");
    EXPECT_EQ(results["Volume"], "nil");
}

TEST_F(ScriptGuideTest, InsertElementTakesThePositionLastCountedFromOne)
{
    // The list starts as one, three. Position 2 puts "item two" between them, position 1 then puts
    // "item zero" in front, and 99, past the end, appends "item four". Five SoundNextText calls
    // speak the resulting order from the start.
    const ChildRun result = run(R"(
        local layer = InteractiveClass.GesturesBaseLayer:create()
        layer:SetGesturesEnable(true)
        local function nothing() end
        layer:PushElement(0, "item one", 1, nothing, 0, 0, 1)
        layer:PushElement(0, "item three", 1, nothing, 0, 0, 1)
        report("between", layer:InsertElement(0, "item two", 1, nothing, 0, 0, 1, 2) > 0)
        report("first", layer:InsertElement(0, "item zero", 1, nothing, 0, 0, 1, 1) > 0)
        report("past", layer:InsertElement(0, "item four", 1, nothing, 0, 0, 1, 99) > 0)
        report("count", layer:GetElementCount(0))
        for _ = 1, 5 do layer:SoundNextText() end
    )");
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    for (const char* key : {"between", "first", "past"})
        EXPECT_EQ(results[key], "true") << key;
    EXPECT_EQ(results["count"], "5");
    size_t at = 0;
    for (const char* item : {"zero", "one", "two", "three", "four"}) {
        // Each search begins where the item before was found, so the items must appear in list
        // order. The newline ends the match at the full item text.
        at = result.output.find(std::string("[speech] item ") + item + "\n", at);
        ASSERT_NE(at, std::string::npos) << item << " in order in:\n" << result.output;
    }
}

// Both ways of listening are tried on one event name and a single dispatch, so the differing
// counts can come only from how the listener was made.
TEST_F(ScriptGuideTest, CustomEventsReachListenersMadeWithCreateNotAddCustomEventListenersFunction)
{
    // Both listeners are in place before the event is sent. The fixed priority is 1 because
    // cocos2d-x reserves 0 for listeners tied to the scene graph.
    const ChildRun result = run(R"(
        local dispatcher = cc.Director:getInstance():getEventDispatcher()
        local calls = {added = 0, created = 0}
        local returned = dispatcher:addCustomEventListener("guide.saved", function() calls.added = calls.added + 1 end)
        report("returned", tolua.type(returned))
        local listener = cc.EventListenerCustom:create("guide.saved", function(event)
            calls.created = calls.created + 1
            report("name", event:getEventName())
        end)
        dispatcher:addEventListenerWithFixedPriority(listener, 1)
        dispatcher:dispatchEvent(cc.EventCustom:new("guide.saved"))
        report("added", calls.added)
        report("created", calls.created)
    )");
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    // A listener object does come back, so the return value gives a script no hint that its
    // function will not be called.
    EXPECT_EQ(results["returned"], "cc.EventListenerCustom");
    EXPECT_EQ(results["added"], "0");
    EXPECT_EQ(results["created"], "1");
    EXPECT_EQ(results["name"], "guide.saved");
}

TEST_F(ScriptGuideTest, ScrollAndZoomHandlersOfViewsAreCalledOnlyAfterSetDelegateAndATableViewReportsNoZoom)
{
    // The helper moves and zooms a view once before setDelegate and once after. The steps differ,
    // offset -10 with zoom 1.1 and then -20 with 1.2, so the second is a real change again. Lua
    // makes a new n on each pass, so each handler counts under its own number. String arguments
    // are reported in quotes to tell them from type names. For the table view, handler 8 answers
    // the number of cells, 6 their size and 7 the cell itself, and they are registered before
    // reloadData asks for them.
    const ChildRun result = run(R"(
        local scene = cc.Scene:create()
        cc.Director:getInstance():runWithScene(scene)
        local function try(view, name)
            local calls = {[0] = 0, [1] = 0}
            for n = 0, 1 do
                view:registerScriptHandler(function(argument)
                    calls[n] = calls[n] + 1
                    report(name .. ".argument", type(argument) == "string" and "'" .. argument .. "'" or tolua.type(argument))
                end, n)
            end
            local function move(y) view:setContentOffset({x = 0, y = y}, false); view:setZoomScale(1 - y / 100) end
            move(-10)
            report(name .. ".before", calls[0] .. "," .. calls[1])
            view:setDelegate()
            move(-20)
            report(name .. ".after", tostring(calls[0] > 0) .. "," .. tostring(calls[1] > 0))
        end
        local scroll = cc.ScrollView:create({width = 100, height = 100})
        scroll:setContentSize({width = 100, height = 400})
        scene:addChild(scroll)
        try(scroll, "scroll")

        local cells = 0
        local tableView = cc.TableView:create({width = 100, height = 100})
        tableView:registerScriptHandler(function() return 10 end, 8)
        tableView:registerScriptHandler(function() return 40, 100 end, 6)
        tableView:registerScriptHandler(function(view)
            cells = cells + 1
            return view:dequeueCell() or cc.TableViewCell:create()
        end, 7)
        tableView:reloadData()
        report("cells", cells > 0)
        report("height", tableView:getContainer():getContentSize().height)
        scene:addChild(tableView)
        try(tableView, "table")
    )");
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    EXPECT_EQ(results["cells"], "true") << "the data source answers without setDelegate";
    // Ten times 40 is 400; if the two returned values were taken the other way round, the height
    // would be 1000.
    EXPECT_EQ(results["height"], "400") << "ten cells 40 high: the size handler answers height, width";
    EXPECT_EQ(results["scroll.before"], "0,0");
    // After setDelegate the test asks only for more than zero calls, as one move may be reported
    // more than once. Before it, the counts must be exactly zero.
    EXPECT_EQ(results["scroll.after"], "true,true");
    EXPECT_EQ(results["scroll.argument"], "''");
    EXPECT_EQ(results["table.before"], "0,0");
    EXPECT_EQ(results["table.after"], "true,false") << "a table view reports no zoom";
    EXPECT_EQ(results["table.argument"], "cc.TableView");
}

} // namespace
