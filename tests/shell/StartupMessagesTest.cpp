// What the program says at the terminal about its command line and project,
// read apart on standard output and standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProgram.h"
#include "support/FramedTestPeer.h"
#include "support/TempDir.h"

namespace {

// Outcome of one finished run. The tests check how often a message appears on standard error, so
// the streams are kept apart and errLinesWith does the counting. A status of -1 means it was never
// filled in, which keeps an empty result from passing for exit code 0.
struct Streams
{
    int status = -1;
    std::string out;
    std::string err;
    int errLinesWith(const std::string& text) const
    {
        // Lines are counted, not occurrences: a text found twice in one line adds 1. Each line is
        // searched without its newline, so a text spanning two lines is not found.
        int n = 0;
        std::istringstream lines(err);
        std::string line;
        while (std::getline(lines, line))
            n += line.find(text) != std::string::npos;
        return n;
    }
};

// Runs the program headless to its end (a few frames), its two streams apart.
Streams runForStreams(const std::vector<std::string>& argv, const ChildProgram::Variables& env)
{
    // Defaults for a short run without a real window or sound device. Three frames are enough for
    // the tests that only look at start-up messages.
    ChildProgram::Variables set = {{"ORVANE_WINDOW", "headless"},
                                   {"SDL_AUDIODRIVER", "dummy"},
                                   {"ORVANE_VIRTUAL_TIME", "1"},
                                   {"ORVANE_FRAMES", "3"}};
    // The caller's variables come after the defaults, so a name may be in the list twice. The
    // repeated-error test passes ORVANE_FRAMES=120 this way and needs the later value to win over
    // the 3 above.
    set.insert(set.end(), env.begin(), env.end());
    const ChildRun run = runChildProgram(argv, set, {"DISPLAY", "WAYLAND_DISPLAY"}, std::chrono::seconds(60),
                                         ChildProgram::Streams::Apart);
    Streams result;
    result.status = run.exitCode();
    result.out = run.output;
    result.err = run.errors;
    return result;
}

class StartupMessagesTest : public ::testing::Test
{
protected:
    // Lays down a project that starts without complaint: a 480x320 window and a script whose run
    // does nothing. A test then writes again just the file it wants to break.
    void SetUp() override
    {
        project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
        project.write("src/update/UpdateApp.lua", "return {new = function() return {run = function() end} end}");
    }
    std::string folder() const { return project.path(); }
    // GoogleTest builds a new fixture for each test, so files written here by one test are not
    // seen by the next.
    TempDir project;
};

TEST_F(StartupMessagesTest, ABrokenConfigJsonIsSaidOnceOnStandardErrorWithWhereTheParserStopped)
{
    project.write("config.json", "{\n  \"init_cfg\": {\"width\": 480,,}\n}\n");
    const Streams run = runForStreams({ORVANE_PROGRAM, "-workdir", folder()}, {});
    // A config that cannot be parsed is not fatal: the program goes on with the default window and
    // still exits with 0.
    EXPECT_EQ(run.status, 0) << run.err;
    // The short text must match a single line, and so must the longer ones below, which add the
    // full path and the parser's position. A second, differently worded report about the file
    // would raise this first count.
    EXPECT_EQ(run.errLinesWith("config.json is not valid JSON"), 1) << run.err;
    EXPECT_EQ(run.errLinesWith(project.file("config.json") + " is not valid JSON: "), 1) << run.err;
    EXPECT_EQ(run.errLinesWith("is not valid JSON: Missing a name for object member at line 2, column 29; "
                               "the default window is used"), 1) << run.err;
    EXPECT_EQ(run.out.find("read json file"), std::string::npos) << run.out;
}

TEST_F(StartupMessagesTest, AConfigJsonNestedTooDeeplyIsSaidSoWithTheLimit)
{
    // The opening text takes 12 columns, so the first bracket is at column 13 and the 512th at
    // 524. The object itself is level 1, which makes that bracket level 513, the first one past
    // the limit of 512.
    project.write("config.json", "{\"init_cfg\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
    const Streams run = runForStreams({ORVANE_PROGRAM, "-workdir", folder()}, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.errLinesWith(project.file("config.json") + " is not valid JSON: nested too deeply (limit 512) at "
                               "line 1, column 524; the default window is used"),
              1)
        << run.err;
}

TEST_F(StartupMessagesTest, WhatTheCommandLineGivesInVainIsSaidAndStillIgnored)
{
    // An argument that is exactly F stands for the temporary project folder. It is swapped in
    // before the run and swapped back in the messages, so the expected lines can be written
    // without knowing the path.
    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::string> said; // lines on standard error, in order
    } cases[] = {
        {{"-workdir", "F", "-fullscreen"}, {"Orvane: ignored the unknown option -fullscreen"}},
        {{"-workdir", "F", "-resolution", "800by600", "-position", "x"},
         {"Orvane: ignored -resolution 800by600: the value is not <width>x<height>, both above 0",
          "Orvane: ignored -position x: the value is not <x>,<y>"}},
        {{"-workdir", "F", "-resolution", "0x600"},
         {"Orvane: ignored -resolution 0x600: the value is not <width>x<height>, both above 0"}},
        {{"-workdir", "F", "-scale"}, {"Orvane: ignored -scale without its value (a number above 0)"}},
        {{"F", "-landscape"},
         {"Orvane: ignored the project folder F: followed by options it is not used; give it as -workdir F"}},
        // Alone, the folder is the project; the options are all known.
        {{"F"}, {}},
        {{"-workdir", "F", "-resolution", "800x600", "-console", "enable", "-position", "10,20"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {ORVANE_PROGRAM};
        // The label keeps the F, so a failing case reads like its row in the table.
        std::string shown;
        for (const std::string& a : c.arguments) {
            argv.push_back(a == "F" ? folder() : a);
            shown += " " + a;
        }
        SCOPED_TRACE(shown);
        const Streams run = runForStreams(argv, {});
        // Ignored arguments do not change the exit code.
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> said;
        // Keeps the lines that begin with the prefix; other output on standard error does not
        // affect the comparison.
        std::istringstream lines(run.err);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("Orvane: ignored ", 0) == 0)
                said.push_back(std::regex_replace(line, std::regex(folder()), "F"));
        // Comparing whole lists checks the order too, and for the rows with an empty list that
        // nothing was reported as ignored.
        EXPECT_EQ(said, c.said) << run.err;
    }
}

TEST_F(StartupMessagesTest, HelpListsEveryEnvironmentVariableOfTheReadmeAndWhereTheLogGoes)
{
    // The names come from the README in the source tree, so a variable documented there but left
    // out of the help text fails here without this test being edited.
    std::ifstream readme(ORVANE_SOURCE_DIR "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    const std::string readmeText = text.str();
    // A set, because the README may name a variable more than once.
    std::set<std::string> variables;
    const std::regex variable("ORVANE_[A-Z_]+");
    for (auto it = std::sregex_iterator(readmeText.begin(), readmeText.end(), variable); it != std::sregex_iterator(); ++it)
        variables.insert(it->str());
    // If the README could not be read, the set would be empty and the loop below would pass
    // without checking anything. A name known to be there rules that out.
    ASSERT_GE(variables.count("ORVANE_GL"), 1u);

    const Streams help = runForStreams({ORVANE_PROGRAM, "--help"}, {});
    EXPECT_EQ(help.status, 0);
    for (const std::string& name : variables)
        EXPECT_NE(help.out.find(name), std::string::npos) << name << " is missing from --help:\n" << help.out;
    EXPECT_NE(help.out.find("log:"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("-write-debug-log <file> copies it to a file"), std::string::npos) << help.out;
}

TEST_F(StartupMessagesTest, AScriptErrorReachesStandardErrorAloneWhateverTheConsole)
{
    // The script fails while it is loading, after one ordinary log line. The two texts can then be
    // followed separately to their streams.
    project.write("src/update/UpdateApp.lua", "release_print('logged before') error('kaboom')");
    const struct
    {
        const char* what;
        std::vector<std::string> options;
        ChildProgram::Variables env;
        // Whether the ordinary log line is expected on standard output. In the last row -console
        // disable wins over ORVANE_CONSOLE=shown.
        bool consoleShown;
    } cases[] = {
        {"console hidden", {}, {}, false},
        {"console shown", {}, {{"ORVANE_CONSOLE", "shown"}}, true},
        {"no console", {"-console", "disable"}, {{"ORVANE_CONSOLE", "shown"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {ORVANE_PROGRAM, "-workdir", folder()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const Streams run = runForStreams(argv, c.env);
        EXPECT_EQ(run.status, 0) << run.err;
        // A count of 1 in each row also means that showing the console does not print the error a
        // second time.
        EXPECT_EQ(run.errLinesWith("[LUA ERROR] "), 1) << run.err;
        EXPECT_EQ(run.errLinesWith("kaboom"), 1) << run.err;
        EXPECT_EQ(run.errLinesWith("stack traceback:"), 1) << run.err;
        EXPECT_EQ(run.out.find("kaboom"), std::string::npos) << run.out;
        // The rest of the log is the console's.
        EXPECT_EQ(run.out.find("logged before") != std::string::npos, c.consoleShown) << run.out;
        EXPECT_EQ(run.errLinesWith("logged before"), 0) << run.err;
    }
}

TEST_F(StartupMessagesTest, AnErrorInAFrameFunctionIsPrintedOnceThenHowOftenItCameAgain)
{
    // An interval of 0 has the function called on every frame, and it fails at the same place each
    // time. The scene is started first so that frames run.
    project.write("src/update/UpdateApp.lua",
                  "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
                  "cc.Director:getInstance():getScheduler():scheduleScriptFunc(function(dt)\n"
                  "  local broken = nil; return broken.field\n"
                  "end, 0, false)\n"
                  "return {new = function() return {run = function() end} end}");
    const Streams run = runForStreams({ORVANE_PROGRAM, "-workdir", folder()}, {{"ORVANE_FRAMES", "120"}});
    EXPECT_EQ(run.status, 0) << run.err;
    // The summary lines quote the error as well, so the lines naming it are the one full report
    // plus however many summaries were printed.
    EXPECT_EQ(run.errLinesWith("attempt to index local 'broken'"), 1 + run.errLinesWith("the same error ")) << run.err;
    unsigned repeats = 0;
    std::smatch match;
    std::istringstream lines(run.err);
    std::string line;
    size_t full = 0;
    // The summary pattern has to be tried first: a summary also starts with the error prefix and
    // names 'broken', and would otherwise be counted as a full report.
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, std::regex(R"(\[LUA ERROR\] the same error (\d+) more times: .*'broken'.*)")))
            repeats += static_cast<unsigned>(std::stoul(match[1]));
        else if (line.rfind("[LUA ERROR] ", 0) == 0 && line.find("'broken'") != std::string::npos)
            ++full;
    }
    EXPECT_EQ(full, 1u) << run.err;
    // Of 120 frames at most 120 calls fail. The first is printed in full, which leaves 119 repeats
    // at most; the lower bound allows for frames that pass without a call.
    EXPECT_GE(repeats, 100u) << run.err;
    EXPECT_LE(repeats, 119u) << run.err;
    EXPECT_EQ(run.errLinesWith("stack traceback:"), 1) << run.err;
}

TEST_F(StartupMessagesTest, ErrorsInTheGameServersCallbacksReachStandardErrorWithTheirTraceback)
{
    // The script ends the run once its package came; the frame limit only
    // guards against a run that never gets there.
    FramedTestPeer server;
    // The peer has to be up before the script is written, because its port number goes into the
    // script text.
    ASSERT_TRUE(server.ok());
    // Both callbacks raise an error. DispatchTask sets delivered before it fails, so the scheduled
    // function can still see that the package came and end the run.
    project.write("src/update/UpdateApp.lua",
                  "local director = cc.Director:getInstance()\n"
                  "director:runWithScene(cc.Scene:create())\n"
                  "local delivered = false\n"
                  "function DispatchEvent(id, state) error('connection state ' .. state .. ' unhandled') end\n"
                  "function DispatchTask(command, payload)\n"
                  "  delivered = true\n"
                  "  error('command ' .. command .. ' unhandled: ' .. payload)\n"
                  "end\n"
                  "MemComm.ConnectServer('127.0.0.1', " + std::to_string(server.port()) + ", 0)\n"
                  "director:getScheduler():scheduleScriptFunc(function()\n"
                  "  if delivered then director:endToLua() end\n"
                  "end, 0, false)\n"
                  "return {new = function() return {run = function() end} end}");
    const std::string debugLog = project.file("debug.log");
    // Started directly rather than through runForStreams, which returns only after the program has
    // ended: here the test must act as the server while the program runs.
    ChildProgram program({ORVANE_PROGRAM, "-workdir", folder(), "-write-debug-log", debugLog},
                         {{"ORVANE_WINDOW", "headless"},
                          {"ORVANE_GL", "none"},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"ORVANE_FRAMES", "3600"}},
                         {"DISPLAY", "WAYLAND_DISPLAY"}, ChildProgram::Streams::Apart);
    ASSERT_TRUE(program.started());
    // The failing DispatchEvent leaves the connection as it is: the package still comes.
    ASSERT_TRUE(server.waitForClients(1, std::chrono::seconds(30)));
    // Command 7 and the payload come back in the expected message "command 7 unhandled: hello".
    ASSERT_TRUE(server.sendPackage(7, 0, "hello"));
    const ChildRun& run = program.finish(std::chrono::seconds(90));
    // Filled only with the error text, to reuse its line counter.
    Streams streams;
    streams.err = run.errors;
    EXPECT_EQ(run.exitCode(), 0) << run.errors;

    EXPECT_EQ(streams.errLinesWith("[LUA ERROR] "), 2) << run.errors;
    const std::vector<std::string> messages = {"connection state 3 unhandled", "command 7 unhandled: hello"};
    for (const std::string& message : messages) {
        const size_t error = run.errors.find(message);
        EXPECT_NE(error, std::string::npos) << message << " is missing";
        // The check above does not stop the test, and the searches below need a valid starting
        // position.
        if (error == std::string::npos)
            continue;
        // The nearest prefix before the message must begin the message's own line. On the very
        // first line there is no newline before it, and npos + 1 wraps to 0, the start of the
        // text.
        EXPECT_EQ(run.errors.rfind("[LUA ERROR] ", error), run.errors.rfind('\n', error) + 1) << run.errors;
        // Its traceback follows it, naming the script.
        const size_t traceback = run.errors.find("\nstack traceback:\n", error);
        // The first newline after the message must be the one that opens the traceback heading, so
        // no other line can stand between them.
        EXPECT_EQ(run.errors.find('\n', error), traceback) << run.errors;
        EXPECT_NE(run.errors.find("UpdateApp.lua", traceback), std::string::npos) << run.errors;
    }

    // The callbacks' own lines are still logged.
    std::ifstream file(debugLog);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("call function failed: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("call function[DispatchTask] failed : "), std::string::npos) << logged;
}

} // namespace
