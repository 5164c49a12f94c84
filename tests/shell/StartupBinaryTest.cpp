// The real program, started as a user would: a fixture project run headless
// for a few frames, scripted input, enciphered scripts, and the bundled demo
// against its game server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ClassChainWalk.h"
#include "NewObjectsWalk.h"
#include "script/xxtea.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

// How a run of the program ended, its output and error together.
struct ProgramRun
{
    explicit ProgramRun(const ChildRun& run) : status(run.exitCode()), output(run.output) {}
    int status = -1; // exit code, or -1 when killed at the deadline
    std::string output; // standard output and error together
    bool contains(const std::string& text) const { return output.find(text) != std::string::npos; }
    int count(const std::string& line) const
    {
        int n = 0;
        std::istringstream lines(output);
        std::string l;
        while (std::getline(lines, l))
            n += l == line;
        return n;
    }
    size_t position(const std::string& text) const { return output.find(text); }
};

// Whether the process has a handler of its own for `signal`.
bool catchesSignal(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The program started in the background without a display, with extra
// environment variables.
ChildProgram startProgram(const std::vector<std::string>& argv, const ChildProgram::Variables& env)
{
    ChildProgram::Variables set = {{"ORVANE_WINDOW", "headless"}, {"SDL_AUDIODRIVER", "dummy"}};
    set.insert(set.end(), env.begin(), env.end());
    return ChildProgram(argv, set, {"DISPLAY", "WAYLAND_DISPLAY"});
}

// Runs the program with extra environment variables, without a display, and
// kills it (with all it started) at the deadline.
ProgramRun runBinary(const std::vector<std::string>& argv, const ChildProgram::Variables& env,
                      std::chrono::seconds deadline = std::chrono::seconds(60))
{
    return ProgramRun(startProgram(argv, env).finish(deadline));
}

const char* const kUpdateApp = R"(release_print("UpdateApp: first line")
local UpdateApp = {}
UpdateApp.__index = UpdateApp
function UpdateApp.new(name)
    release_print("UpdateApp.new " .. tostring(name))
    return setmetatable({}, UpdateApp)
end
function UpdateApp:run(checkUpdate)
    release_print("UpdateApp:run " .. tostring(checkUpdate))
    local missing = {}
    for _, name in ipairs({"__G__TRACKBACK__", "GetPCWritablePath", "RestartGame", "UpdateClient", "MemComm",
                           "pb", "c_update", "InteractiveClass", "FingerGestures", "MusicManager", "cc"}) do
        if _G[name] == nil then missing[#missing + 1] = name end
    end
    release_print("missing: [" .. table.concat(missing, ",") .. "]")
    local mt = debug.getregistry()["protobuf.IOString"]
    release_print("IOString index is itself: " .. tostring(mt ~= nil and mt.__index == mt))
    release_print("cjson: " .. tostring(pcall(require, "cjson")))
end
return UpdateApp
)";

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    }
    ProgramRun start(std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv = {ORVANE_PROGRAM, "-workdir", project.path()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        env.push_back({"ORVANE_VIRTUAL_TIME", "1"});
        return runBinary(argv, env);
    }
    TempDir project;
};

} // namespace

TEST_F(ProgramTest, RunsUpdateAppWithEverythingRegisteredAndEndsCleanlyAfterTheFrames)
{
    project.write("src/update/UpdateApp.lua", kUpdateApp);
    const ProgramRun run = start({{"ORVANE_FRAMES", "5"}, {"ORVANE_CONSOLE", "shown"}});

    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.position("OS system is Little-Endian"), std::string::npos);
    EXPECT_LT(run.position("OS system is Little-Endian"), run.position("UpdateApp: first line"));
    EXPECT_TRUE(run.contains("[LUA-print] UpdateApp.new update")) << run.output;
    EXPECT_TRUE(run.contains("[LUA-print] UpdateApp:run true"));
    EXPECT_TRUE(run.contains("[LUA-print] missing: []")) << run.output;
    EXPECT_TRUE(run.contains("[LUA-print] IOString index is itself: true"));
    EXPECT_TRUE(run.contains("[LUA-print] cjson: true"));
    EXPECT_EQ(run.count("-----shutdownGameServices----"), 1) << run.output;
}

TEST_F(ProgramTest, EveryRegisteredClassReachesItsBasesInTheRunningProgram)
{
    project.write("src/update/UpdateApp.lua",
                  std::string(kClassChainWalk) +
                      "release_print('walk ' .. classChainProblems())\n"
                      "local tv = FingerGestures.GesturesTableView:create({width = 300, height = 100})\n"
                      "tv:addChild(cc.Node:create())\n"
                      "ScriptHandlerMgr:getInstance():registerScriptHandler(tv, function() end, 1)\n"
                      "release_print('table view children ' .. tv:getChildrenCount())\n"
                      "return {new = function() return {run = function() end} end}");
    const ProgramRun run = start({{"ORVANE_FRAMES", "2"}, {"ORVANE_CONSOLE", "shown"}});
    EXPECT_EQ(run.status, 0) << run.output;
    const size_t walk = run.position("[LUA-print] walk ");
    ASSERT_NE(walk, std::string::npos) << run.output;
    const std::string line = run.output.substr(walk, run.output.find('\n', walk) - walk);
    EXPECT_EQ(line.substr(line.find(':')), ": ") << line;
    EXPECT_TRUE(run.contains("[LUA-print] table view children 1")) << run.output;
}

// One object of every class that scripts may make with `new`, never
// initialised, lives through a running scene: drawn, laid out, touched and
// released without bringing the program down.
TEST_F(ProgramTest, ObjectsMadeWithNewSurviveAScene)
{
    project.write("src/update/UpdateApp.lua", std::string(kNewObjectsWalk) +
                                                  "return {new = function() return {run = function() end} end}");
    const std::string input = project.write("input.txt", kNewObjectsInput);
    const ProgramRun run = start({{"ORVANE_FRAMES", "60"}, {"ORVANE_CONSOLE", "shown"}, {"ORVANE_INPUT_SCRIPT", input}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.contains("[LUA-print] new objects: ")) << run.output;
    EXPECT_TRUE(run.contains("[LUA-print] new objects released")) << run.output;
    EXPECT_FALSE(run.contains("[LUA ERROR]")) << run.output;
    EXPECT_FALSE(run.contains("runtime error")) << run.output;
}

TEST_F(ProgramTest, ALoopingScriptEndsOnTheSecondInterrupt)
{
    project.write("src/update/UpdateApp.lua", "release_print('looping') while true do end");
    ChildProgram program = startProgram({ORVANE_PROGRAM, "-workdir", project.path()},
                                        {{"ORVANE_CONSOLE", "shown"}, {"ORVANE_VIRTUAL_TIME", "1"}});
    ASSERT_TRUE(program.readUntil("[LUA-print] looping", std::chrono::seconds(30))) << program.run().output;
    ASSERT_TRUE(catchesSignal(program.pid(), SIGINT));
    program.interrupt();
    // The handler gives the signal back to the system once it has run.
    ASSERT_TRUE(waitUntil([&] { return !catchesSignal(program.pid(), SIGINT); }));
    EXPECT_TRUE(program.running()) << "the first interrupt only asks the window to close";
    program.interrupt();
    const int status = program.finish(std::chrono::seconds(10)).status;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << program.run().output;
}

// The program copied into a folder of its own, so that a test may replace or
// remove the file while it runs; restarted through the keyboard walk of the
// window menu (View, then Refresh, the last entry).
class RestartTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        programFile = programFolder.file("Orvane");
        std::filesystem::copy_file(ORVANE_PROGRAM, programFile);
        std::filesystem::copy_file(ORVANE_PROGRAM, programFolder.file("Orvane.new"));
        input = project.write("input.txt", "wait 3\nkey F10\nkey Down\nkey Return\nkey Up\nkey Return\n"
                                           "wait 3\nclose\n");
    }
    // The first instance runs `firstRun`; a later one writes "second.txt" and ends.
    ChildProgram start(const std::string& firstRun)
    {
        project.write("src/update/UpdateApp.lua",
                      "local project = '" + project.path() + "/'\n"
                      "if io.open(project .. 'first.txt') then\n"
                      "  local second = io.open(project .. 'second.txt', 'w'); second:write('second'); second:close()\n"
                      "  os.exit(0)\n"
                      "end\n"
                      "io.open(project .. 'first.txt', 'w'):close()\n" +
                          firstRun +
                          "\nreturn {new = function() return {run = function() end} end}");
        return startProgram({programFile, "-workdir", project.path()},
                            {{"ORVANE_CONSOLE", "shown"}, {"ORVANE_VIRTUAL_TIME", "1"},
                             {"ORVANE_INPUT_SCRIPT", input}});
    }
    TempDir programFolder;
    std::string programFile;
    std::string input;
};

TEST_F(RestartTest, ProgramFileReplacedWhileRunningRestartsTheNewFile)
{
    const ProgramRun first(
        start("os.rename('" + programFolder.file("Orvane.new") + "', '" + programFolder.file("Orvane") + "')")
            .finish(std::chrono::seconds(60)));
    EXPECT_EQ(first.status, 0);
    // The first instance at the restart, the second at its os.exit (both
    // write to the same output).
    EXPECT_EQ(first.count("-----shutdownGameServices----"), 2) << "the first instance quit at the restart";
    std::ifstream second(project.file("second.txt"));
    std::string text;
    std::getline(second, text);
    EXPECT_EQ(text, "second") << first.output;
    EXPECT_FALSE(first.contains("restart error")) << first.output;
}

TEST_F(RestartTest, WhenTheNewInstanceCannotStartTheGameKeepsRunning)
{
    // Made unstartable, not removed: a leak checker at the program's end
    // names its frames from the program's file, which must stay readable.
    const ProgramRun first(
        start("os.execute(\"chmod a-x '" + programFolder.file("Orvane") + "'\")").finish(std::chrono::seconds(60)));
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(first.contains("-----restart error: the new instance did not start")) << first.output;
    // Still running when the input closes the window: close, destroy and the
    // program's end run the shutdown steps, which say so once.
    EXPECT_EQ(first.count("-----shutdownGameServices----"), 1) << first.output;
    EXPECT_FALSE(std::filesystem::exists(project.file("second.txt")));
}

TEST_F(ProgramTest, WorkFolderWithABackslashInItsNameOpens)
{
    const TempDir parent;
    const std::string folder = parent.file("a\\b");
    std::filesystem::create_directories(folder + "/src/update");
    std::ofstream(folder + "/config.json") << "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}";
    std::ofstream(folder + "/src/update/UpdateApp.lua") << kUpdateApp;
    const ProgramRun run = runBinary({ORVANE_PROGRAM, "-workdir", folder},
                                      {{"ORVANE_FRAMES", "3"}, {"ORVANE_CONSOLE", "shown"}, {"ORVANE_VIRTUAL_TIME", "1"}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.contains("[LUA-print] UpdateApp:run true")) << run.output;
}

TEST_F(ProgramTest, UpdateScriptsReadTheUpdaterEventTextWithGetCString)
{
    // Nothing listens on port 1: the information request fails and error "1" follows.
    project.write("src/update/UpdateApp.lua",
                  "cc.Director:getInstance():runWithScene(cc.Scene:create()) -- frames tick from here\n"
                  "updater = c_update.Updater:new()\n"
                  "updater:registerScriptHandler(function(event, value)\n"
                  "  release_print('event ' .. event .. ' ' .. tolua.type(value) .. ' ' .. value:getCString() ..\n"
                  "                ' ' .. value:intValue() .. ' ' .. value:length())\n"
                  "  updater = nil; collectgarbage(); collectgarbage() -- the program's state is never closed\n"
                  "end)\n"
                  "release_print('info [' .. updater:getUpdateInfo('http://127.0.0.1:1/version.json') .. ']')\n"
                  "local made = CCString:create('12.5')\n"
                  "release_print('made ' .. made:getCString() .. ' ' .. made:doubleValue() .. ' ' .. made:compare('12.5'))\n"
                  "return {new = function() return {run = function() end} end}");
    const ProgramRun run = start({{"ORVANE_FRAMES", "10"}, {"ORVANE_CONSOLE", "shown"}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.contains("[LUA-print] info []")) << run.output;
    EXPECT_TRUE(run.contains("[LUA-print] event error CCString 1 1 1")) << run.output;
    EXPECT_TRUE(run.contains("[LUA-print] made 12.5 12.5 0")) << run.output;
}

TEST_F(ProgramTest, FirstDrawnFrameIsMarkedOnceWhenAsked)
{
    project.write("src/update/UpdateApp.lua", "release_print('UpdateApp: first line')\n"
                                              "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
                                              "return {new = function() return {run = function() end} end}");
    const struct
    {
        const char* mark;
        const char* gl; // ORVANE_GL: "" for the headless GL context, "none" for none
        int lines;
    } cases[] = {{"1", "", 1}, {"1", "none", 1}, {"", "", 0}, {"0", "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mark=") + c.mark + " gl=" + c.gl);
        const ProgramRun run =
            start({{"ORVANE_FRAMES", "3"}, {"ORVANE_CONSOLE", "shown"}, {"ORVANE_MARK_FIRST_FRAME", c.mark}, {"ORVANE_GL", c.gl}});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.count("Orvane: first frame drawn"), c.lines) << run.output;
        if (c.lines) {
            EXPECT_LT(run.position("UpdateApp: first line"), run.position("Orvane: first frame drawn"));
        }
    }
}

TEST_F(ProgramTest, ConsoleStartsHiddenAndF3ShowsIt)
{
    project.write("src/update/UpdateApp.lua", kUpdateApp);
    const std::string withF3 = project.write("f3.txt", "wait 2\nkey F3\nwait 2\nclose\n");
    const std::string without = project.write("plain.txt", "wait 2\nclose\n");

    const ProgramRun hidden = start({{"ORVANE_INPUT_SCRIPT", without}});
    EXPECT_EQ(hidden.status, 0);
    EXPECT_FALSE(hidden.contains("shutdownGameServices")) << hidden.output;
    EXPECT_FALSE(hidden.contains("UpdateApp"));

    const ProgramRun shown = start({{"ORVANE_INPUT_SCRIPT", withF3}});
    EXPECT_EQ(shown.status, 0);
    // Close and destroy each run the steps, and the program's end once more:
    // the line comes once.
    EXPECT_EQ(shown.count("-----shutdownGameServices----"), 1) << shown.output;
}

TEST_F(ProgramTest, LogFileTakesTheLogAndCommandLineOptionsApply)
{
    project.write("src/update/UpdateApp.lua", kUpdateApp);
    const ProgramRun run = start({{"ORVANE_FRAMES", "2"}}, {"-write-debug-log", "run.log", "-console", "disable"});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.contains("UpdateApp"));
    std::ifstream log(project.file("run.log"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("[LUA-print] UpdateApp:run true"), std::string::npos) << text.str();
}

TEST_F(ProgramTest, ScriptErrorReachesTheLogFileAndTheTerminalWithItsTraceback)
{
    project.write("src/update/UpdateApp.lua", "local function broken() local x = nil; return x.y end\n"
                                              "broken()\n");
    const ProgramRun run = start({{"ORVANE_FRAMES", "2"}}, {"-write-debug-log", "run.log"});
    EXPECT_EQ(run.status, 0);
    std::ifstream log(project.file("run.log"));
    std::stringstream text;
    text << log.rdbuf();
    for (const std::string& seen : {text.str(), run.output}) {
        EXPECT_NE(seen.find("[LUA ERROR] [string \"src/update/UpdateApp.lua\"]:1: attempt to index local 'x'"),
                  std::string::npos) << seen;
        EXPECT_NE(seen.find("stack traceback:"), std::string::npos) << seen;
        EXPECT_NE(seen.find("in function 'broken'"), std::string::npos) << seen;
    }
}

TEST_F(ProgramTest, HelpAndStartFailuresSayWhatIsWrongAndEndWithTheirCodes)
{
    const ProgramRun help = runBinary({ORVANE_PROGRAM, "--help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: Orvane", 0), 0u) << help.output;

    const ProgramRun noFolder = runBinary({ORVANE_PROGRAM, "-workdir", project.file("missing")}, {});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_TRUE(noFolder.contains("Orvane: the work folder " + project.file("missing") + "/ does not exist"))
        << noFolder.output;

    project.write("bad-walk.txt", "key Return\nfly away\n");
    const ProgramRun badScript = start({{"ORVANE_INPUT_SCRIPT", project.file("bad-walk.txt")}});
    EXPECT_EQ(badScript.status, 2);
    EXPECT_TRUE(badScript.contains("cannot be run: line 2")) << badScript.output;

    const ProgramRun noEntry = start({{"ORVANE_FRAMES", "2"}});
    EXPECT_EQ(noEntry.status, 0);
    EXPECT_TRUE(noEntry.contains("Orvane: no entry script src/update/UpdateApp.lua in ")) << noEntry.output;
}

TEST_F(ProgramTest, EncipheredScriptsRunOnlyWithTheKeyAndSignGiven)
{
    const std::string key = "k3y456";
    const std::string sign = "VELMORA-01";
    const std::string plain = "release_print('enciphered UpdateApp ran') "
                              "return {new = function() return {run = function() end} end}";
    unsigned int length = 0;
    unsigned char* cipher = xxtea_encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                                          static_cast<unsigned>(plain.size()),
                                          reinterpret_cast<const unsigned char*>(key.data()),
                                          static_cast<unsigned>(key.size()), &length);
    ASSERT_NE(cipher, nullptr);
    project.write("src/update/UpdateApp.lua", sign + std::string(reinterpret_cast<char*>(cipher), length));
    free(cipher);

    const ProgramRun withKey = start({{"ORVANE_FRAMES", "2"}, {"ORVANE_CONSOLE", "shown"},
                               {"ORVANE_SCRIPT_KEY", key}, {"ORVANE_SCRIPT_SIGN", sign}});
    EXPECT_TRUE(withKey.contains("enciphered UpdateApp ran")) << withKey.output;
    EXPECT_FALSE(withKey.contains(key)) << "the key is never logged";

    const ProgramRun withoutKey = start({{"ORVANE_FRAMES", "2"}, {"ORVANE_CONSOLE", "shown"}});
    EXPECT_EQ(withoutKey.status, 0);
    EXPECT_FALSE(withoutKey.contains("enciphered UpdateApp ran"));
    EXPECT_EQ(withoutKey.count("-----shutdownGameServices----"), 1);
}

namespace {

// The lower of two free neighbouring loopback ports (game and gateway), or 0.
int freePortPair()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        int port = 0;
        int fds[2] = {socket(AF_INET, SOCK_STREAM, 0), socket(AF_INET, SOCK_STREAM, 0)};
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fds[0], reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(fds[0], reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            const int candidate = ntohs(address.sin_port);
            address.sin_port = htons(static_cast<uint16_t>(candidate + 1));
            if (candidate < 65535 && bind(fds[1], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                port = candidate;
        }
        close(fds[0]);
        close(fds[1]);
        if (port != 0)
            return port;
    }
    return 0;
}

// True when a TCP listener holds the port on some address of the family.
bool portTaken(int family, int port)
{
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false; // no such family here: nobody listens on it
    bool taken;
    if (family == AF_INET6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        const int only = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    }
    close(fd);
    return taken;
}

// A display no X server answers on, e.g. ":97", or "" when none is free: no
// socket (named or abstract) and no lock file for its number, nothing
// listening on its TCP port. An Xvfb another test or a developer started
// takes its number out of the choice.
std::string displayWithoutServer()
{
    std::ifstream unixSockets("/proc/net/unix");
    std::vector<std::string> sockets;
    for (std::string line; std::getline(unixSockets, line);) {
        const size_t path = line.find_last_of(' ');
        if (path != std::string::npos)
            sockets.push_back(line.substr(path + 1));
    }
    auto listed = [&](const std::string& name) {
        return std::find(sockets.begin(), sockets.end(), name) != sockets.end() ||
               std::find(sockets.begin(), sockets.end(), "@" + name) != sockets.end();
    };
    for (int number = 97; number < 400; ++number) {
        const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(number);
        if (std::filesystem::exists(socketPath) || listed(socketPath) ||
            std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
            portTaken(AF_INET, 6000 + number) || portTaken(AF_INET6, 6000 + number))
            continue;
        return ":" + std::to_string(number);
    }
    return std::string();
}

ProgramRun runDemo(int port, std::vector<std::pair<std::string, std::string>> env = {})
{
    env.emplace_back("DEMO_PORT", std::to_string(port));
    return runBinary({"/bin/bash", std::string(ORVANE_SOURCE_DIR) + "/demo/run.sh", ORVANE_BUILD_DIR}, env,
                      std::chrono::seconds(120));
}

} // namespace

TEST(DemoTest, ScriptedWalkAgainstTheDemoServerEndsByItselfWithTheSpokenTexts)
{
    const int port = freePortPair();
    ASSERT_NE(port, 0);

    const ProgramRun run = runDemo(port);
    EXPECT_EQ(run.status, 0) << run.output;
    // Only what does not depend on the machine's speed: the walk's later
    // steps wait for the server in real time.
    EXPECT_TRUE(run.contains("[speech] 维尔莫拉, 主菜单, 共4项")) << run.output;
    EXPECT_TRUE(run.contains("== Velmora demo: a scripted walk."));
    // The swipes reach the screen's layer (its touch switch is on): the focus walks back.
    EXPECT_TRUE(run.contains("-- a swipe to the left in the lower half moves back\n[speech] 设置\n[speech] 进入大厅"))
        << run.output;
    EXPECT_TRUE(run.contains("demo server: stopped"));
}

TEST(DemoTest, GatewayPortInUseStopsBeforeTheGameWithAMessage)
{
    const int port = freePortPair();
    ASSERT_NE(port, 0);
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port + 1));
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);

    const ProgramRun run = runDemo(port);
    close(taken);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_TRUE(run.contains("is in use (choose others with DEMO_PORT=<port>)")) << run.output;
    EXPECT_FALSE(run.contains("Velmora demo")) << "the game is not started";
}

TEST(DemoTest, UnreachableDisplayRunsTheScriptedWalkHeadless)
{
    const int port = freePortPair();
    ASSERT_NE(port, 0);
    const std::string display = displayWithoutServer();
    ASSERT_NE(display, "") << "every display number tried has an X server";
    // With a display named and no session bus, libdbus (opened by SDL's audio)
    // forks to autolaunch one; under AddressSanitizer that child can spin
    // forever on an allocator lock another thread held at the fork. A bus
    // address that simply fails keeps the run to what the test is about.
    const ProgramRun run = runDemo(port, {{"DISPLAY", display},
                                          {"ORVANE_WINDOW", ""},
                                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus"}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.contains("no X server answers there; running headless")) << run.output;
    EXPECT_TRUE(run.contains("== Velmora demo: a scripted walk.")) << run.output;
    EXPECT_TRUE(run.contains("demo server: stopped")) << run.output;
}
