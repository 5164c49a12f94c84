/*
 * Starts other programs detached from the game and ends the game's own process, each through a
 * replaceable step: a shared starter object and an exit hook. Both live in function-local statics
 * with a mutex of their own and are copied out under the lock before use. The recording starter
 * notes a request and answers a preset result without starting anything.
 */
#include "platform/Process.h"

#include "engine/base/Log.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::mutex& starterMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<ProcessStarter>& currentStarter()
{
    static std::shared_ptr<ProcessStarter> starter = std::make_shared<SpawnProcessStarter>();
    return starter;
}

std::mutex& exitMutex()
{
    static std::mutex m;
    return m;
}

ExitHook& currentExitHook()
{
    static ExitHook hook;
    return hook;
}

} // namespace

bool SpawnProcessStarter::startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty())
        return false;

    // The pointers refer to the caller's strings, which outlive the spawn call. The two extra
    // places are for the program name and the closing null that the call requires.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The new program must not inherit the game's sockets and files.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The game ignores SIGXFSZ for itself; what it starts gets the default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The signal set above has no effect without SETSIGDEF. SETSID puts the program in a session
    // of its own, away from the game's terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // A bare name such as "tool" is looked up in PATH; "./tool" is used as a path.
    bool searchPath = program.find('/') == std::string::npos;
    int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        cocos2d::log("-----start process error:%d----", rc);
        return false;
    }
    // Nobody waits for the program; reap it so it leaves no zombie. Callers
    // include Lua bindings, so a thread that cannot be made must not throw:
    // the program has started, it only stays unreaped.
    try {
        // `pid` is captured by value because the thread can outlive this call.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& error) {
        cocos2d::log("-----reap process error:%d----", error.code().value());
    }
    return true;
}

bool RecordingProcessStarter::startDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _starts.push_back({program, arguments});
    return _result;
}

std::vector<RecordingProcessStarter::Start> RecordingProcessStarter::starts() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _starts;
}

void RecordingProcessStarter::setResult(bool result)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _result = result;
}

std::shared_ptr<ProcessStarter> processStarter()
{
    std::lock_guard<std::mutex> lock(starterMutex());
    // The copy keeps the starter alive for its user even if another thread replaces it meanwhile.
    return currentStarter();
}

void setProcessStarter(std::shared_ptr<ProcessStarter> starter)
{
    std::lock_guard<std::mutex> lock(starterMutex());
    currentStarter() = starter ? std::move(starter) : std::make_shared<SpawnProcessStarter>();
}

void exitProcessNow(int code)
{
    ExitHook hook;
    {
        std::lock_guard<std::mutex> lock(exitMutex());
        // Copied so that the hook runs unlocked and may itself call setExitHook without a
        // deadlock.
        hook = currentExitHook();
    }
    if (hook) {
        hook(code);
        // With a hook set, control goes back to the caller and the process runs on if the hook
        // returns.
        return;
    }
    // _exit skips stdio flushing, exit handlers and static destructors, so buffered output is
    // written out first.
    std::fflush(nullptr);
    _exit(code);
}

void setExitHook(ExitHook hook)
{
    std::lock_guard<std::mutex> lock(exitMutex());
    currentExitHook() = std::move(hook);
}

} // namespace platform
