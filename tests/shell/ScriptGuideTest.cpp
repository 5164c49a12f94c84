// What the README's "Writing a game's scripts" tells a game's author, each
// statement tried by a game script through the real program, run headless
// from a copy of its own (so that Setting.ini, kept beside the program, is
// this test's).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/ChildProgram.h"
#include "support/TempDir.h"

namespace {

class ScriptGuideTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program = programFolder.file("Orvane");
        std::filesystem::copy_file(ORVANE_PROGRAM, program);
        project.write("config.json", "{\"init_cfg\":{\"name\":\"guide\",\"width\":480,\"height\":320}}");
    }

    // Runs `script` as the project's entry for `frames` frames. `report(key,
    // value)` in the script writes a line of results.txt, read into `results`.
    ChildRun run(const std::string& script, int frames = 30)
    {
        project.write("src/update/UpdateApp.lua",
                      "local out = assert(io.open('" + project.file("results.txt") + "', 'w'))\n"
                      "function report(key, value) out:write(key, '=', tostring(value), '\\n'); out:flush() end\n" +
                          script + "\nreturn {new = function() return {run = function() end} end}\n");
        const ChildRun result = runChildProgram({program, "-workdir", project.path()},
                                                {{"ORVANE_WINDOW", "headless"},
                                                 {"ORVANE_GL", "none"},
                                                 {"SDL_AUDIODRIVER", "dummy"},
                                                 {"ORVANE_VIRTUAL_TIME", "1"},
                                                 {"ORVANE_CONSOLE", "shown"},
                                                 {"ORVANE_FRAMES", std::to_string(frames)}},
                                                {"DISPLAY", "WAYLAND_DISPLAY"}, std::chrono::seconds(60),
                                                ChildProgram::Streams::Apart);
        results.clear();
        std::ifstream in(project.file("results.txt"));
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos)
                results[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return result;
    }

    std::string settingFile() const
    {
        std::ifstream in(programFolder.file("Setting.ini"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir programFolder;
    TempDir project;
    std::string program;
    std::map<std::string, std::string> results;
};

TEST_F(ScriptGuideTest, AnyTextIsSpokenInGestureModeAtOnceOrAfterWhatIsBeingSaid)
{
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
    EXPECT_NE(first.output.find("[speech] then this\n", hello), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("not heard"), std::string::npos) << "gesture mode is off by default";
    EXPECT_EQ(first.output.find("silent again"), std::string::npos) << first.output;

    // A saved "finger" other than 0 puts the next start in gesture mode
    // before any layer.
    const ChildRun second = run(R"(MemComm.TextToSound("heard at once"))");
    EXPECT_NE(second.output.find("[speech] heard at once\n"), std::string::npos) << second.output;
}

TEST_F(ScriptGuideTest, FrameworkHelpersAreUndefinedAndTheSchedulerRunsAFunctionOnce)
{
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
    EXPECT_EQ(results["scheduled"], "1") << "ran once in 60 frames, then unscheduled";
    EXPECT_EQ(results["action"], "ran");
}

// A splash screen: A, then a fade to B, which asks for a fade to C once it is
// in. Every scene hears each event once, C runs, and A and B are let go.
TEST_F(ScriptGuideTest, ASplashSceneAsksForTheNextFromItsEnterTransitionFinish)
{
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
    for (const char* gone : {"A", "B"})
        EXPECT_EQ(results[gone], "enter enterTransitionFinish exitTransitionStart exit cleanup") << gone;
    EXPECT_EQ(results["C"], "enter enterTransitionFinish");
    EXPECT_EQ(results["C runs"], "true");
    EXPECT_EQ(results["A and B let go"], "true");
    // The frame after the first scene came in passed no time; the next one a frame's.
    EXPECT_EQ(results["first ticks"], "0.0000 0.0167");
}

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
    EXPECT_EQ(results["speed"], "2");
    const std::string saved = settingFile();
    for (const char* pair : {"\"BgSoundVolume\":5", "\"EffectSoundVolume\":10", "\"TTSSoundVolume\":70",
                             "\"TTSSpeed\":8", "\"TTSPitch\":0", "\"bIsOpenEffectSound\":0", "\"finger\":1",
                             "\"WindowsSizeType\":3", "\"bIsOpenBgSound\":1"})
        EXPECT_NE(saved.find(pair), std::string::npos) << pair << " in " << saved;
}

TEST_F(ScriptGuideTest, UserDefaultKeysThatAreNoXmlNamesAreRefusedWithALogLine)
{
    struct Key
    {
        const char* key;
        bool kept;
    };
    const Key keys[] = {{"slot 1", false}, {"1st", false}, {"", false}, {"xmlSave", false},
                        {"slot_1", true},  {"first", true}, {"名字", true}, {"a-b.c", true}};
    std::string script = "local u = cc.UserDefault:getInstance()\n";
    for (const Key& k : keys)
        script += std::string("u:setIntegerForKey('") + k.key + "', 7); report('" + k.key +
                  "', u:getIntegerForKey('" + k.key + "', -1))\n";
    const ChildRun result = run(script);
    EXPECT_EQ(result.exitCode(), 0) << result.errors;
    for (const Key& k : keys) {
        EXPECT_EQ(results[k.key], k.kept ? "7" : "-1") << "'" << k.key << "'";
        const std::string line = std::string("UserDefault: the key \"") + k.key + "\" is no XML name; not stored";
        EXPECT_EQ(result.output.find(line) != std::string::npos, !k.kept) << line;
    }
}

TEST_F(ScriptGuideTest, GestureHandlersStayForGoodSoAKeptLayerIsReusedAcrossScenes)
{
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
    EXPECT_EQ(results["fresh"], "15") << "five handlers a layer, none released";
    EXPECT_EQ(results["kept"], "0");
    EXPECT_NE(result.output.find("[speech] kept item"), std::string::npos) << result.output;
}

} // namespace
