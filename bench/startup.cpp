// Start-up time of the game program on an empty project (an UpdateApp that
// runs an empty scene), from exec to two points:
// - the first line of src/update/UpdateApp.lua, that is with the Lua state
//   and every registration of the launch done: the fixture's first line
//   writes a marker to standard output;
// - the first frame drawn (ORVANE_MARK_FIRST_FRAME=1 makes the program say
//   so once GL has finished it), headless and in a real window on an Xvfb
//   server of its own (skipped, with the reason, when Xvfb is not there).
// The clock stops when the marker arrives on the pipe.
//
// Baselines: exec of /bin/echo printing a marker (the cost of starting any
// process and reading its first output in this harness), and the driver's
// floor, a small program that makes the same headless EGL context and frame
// target, clears it and prints the same first-frame line. The ratios show
// what the program's own start-up adds, what its first frame costs beyond
// the driver's, and what the first frame adds to the first line. The first line is also measured with SDL's dummy audio driver,
// which hides the cost of connecting to a sound server.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "BenchRatios.h"
#include "support/XvfbServer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kFirstLineMarker = "UPDATEAPP-FIRST-LINE";
const char* const kFirstFrameMarker = "Orvane: first frame drawn";

// A project whose UpdateApp announces its first line and runs an empty scene.
class Fixture
{
public:
    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        _folder = mkdtemp(pattern.data());
        std::filesystem::create_directories(_folder + "/src/update");
        std::ofstream(_folder + "/config.json") << "{\"init_cfg\":{\"width\":960,\"height\":640}}";
        std::ofstream(_folder + "/src/update/UpdateApp.lua")
            << "io.write('" << kFirstLineMarker << "\\n') io.flush()\n"
            << "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
            << "return {new = function() return {run = function() end} end}\n";
    }
    ~Fixture() { std::filesystem::remove_all(_folder); }
    const std::string& folder() const { return _folder; }

private:
    std::string _folder;
};

// Starts the program and returns the seconds until `marker` appears on its
// standard output; the program is then left to end (or killed) untimed.
double secondsToMarker(const std::vector<std::string>& argv, const char* marker, bool killAfter)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    std::string seen;
    double seconds = -1;
    char buffer[4096];
    while (seconds < 0) {
        pollfd fd{fds[0], POLLIN, 0};
        if (poll(&fd, 1, 10000) <= 0)
            break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(marker) != std::string::npos)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (killAfter)
        kill(child, SIGKILL);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return seconds;
}

void BM_EchoMarker(benchmark::State& state)
{
    bench::ChildrenCpuTime children(state);
    for (auto _ : state) {
        const double seconds = secondsToMarker({"/bin/echo", kFirstLineMarker}, kFirstLineMarker, false);
        if (seconds < 0) {
            state.SkipWithError("echo did not print");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_EglFloorFirstFrame(benchmark::State& state)
{
#ifdef EGL_FLOOR_PROGRAM
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    bench::ChildrenCpuTime children(state);
    for (auto _ : state) {
        const double seconds = secondsToMarker({EGL_FLOOR_PROGRAM}, kFirstFrameMarker, false);
        if (seconds < 0) {
            state.SkipWithError("the EGL floor program did not draw (no surfaceless EGL?)");
            return;
        }
        state.SetIterationTime(seconds);
    }
#else
    state.SkipWithError("skipped: built without the EGL and GL ES development files");
#endif
}

struct Launch
{
    const char* marker;
    const char* audioDriver; // null: SDL's default
    const char* display;     // null: headless
};

void measureOrvane(benchmark::State& state, const Launch& launch)
{
    static Fixture fixture;
    setenv("ORVANE_VIRTUAL_TIME", "1", 1);
    setenv("ORVANE_FRAMES", "1", 1);
    setenv("ORVANE_MARK_FIRST_FRAME", "1", 1);
    if (launch.display) {
        setenv("ORVANE_WINDOW", "sdl", 1);
        setenv("DISPLAY", launch.display, 1);
    } else {
        setenv("ORVANE_WINDOW", "headless", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    if (launch.audioDriver)
        setenv("SDL_AUDIODRIVER", launch.audioDriver, 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    bench::ChildrenCpuTime children(state);
    for (auto _ : state) {
        const double seconds = secondsToMarker({ORVANE_PROGRAM, "-workdir", fixture.folder()}, launch.marker, true);
        if (seconds < 0) {
            const std::string message = std::string("the program did not print \"") + launch.marker + "\"";
            state.SkipWithError(message.c_str());
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_OrvaneToUpdateAppFirstLine(benchmark::State& state) { measureOrvane(state, {kFirstLineMarker, nullptr, nullptr}); }
void BM_OrvaneToUpdateAppFirstLineDummyAudio(benchmark::State& state)
{
    measureOrvane(state, {kFirstLineMarker, "dummy", nullptr});
}
void BM_OrvaneToFirstFrameHeadless(benchmark::State& state) { measureOrvane(state, {kFirstFrameMarker, nullptr, nullptr}); }

void BM_OrvaneToFirstFrameXvfb(benchmark::State& state)
{
    static XvfbServer server;
    static const bool started = !XvfbServer::binary().empty() && server.start();
    if (!started) {
        state.SkipWithError("skipped: no Xvfb server could be started (install xvfb)");
        return;
    }
    measureOrvane(state, {kFirstFrameMarker, nullptr, server.display().c_str()});
}

#define STARTUP_BENCHMARK(name)                                                                                 \
    BENCHMARK(name)                                                                                             \
        ->MeasureProcessCPUTime()                                                                               \
        ->UseManualTime()                                                                                       \
        ->Unit(benchmark::kMillisecond)                                                                         \
        ->Iterations(10)                                                                                        \
        ->Repetitions(5)                                                                                        \
        ->ComputeStatistics("min", bench::fastest)                                                              \
        ->ComputeStatistics("max", bench::slowest)                                                              \
        ->ReportAggregatesOnly(true)
STARTUP_BENCHMARK(BM_EchoMarker);
STARTUP_BENCHMARK(BM_EglFloorFirstFrame);
STARTUP_BENCHMARK(BM_OrvaneToUpdateAppFirstLine);
STARTUP_BENCHMARK(BM_OrvaneToUpdateAppFirstLineDummyAudio);
STARTUP_BENCHMARK(BM_OrvaneToFirstFrameHeadless);
STARTUP_BENCHMARK(BM_OrvaneToFirstFrameXvfb);

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleaved(argc, argv,
                                 {{"BM_OrvaneToUpdateAppFirstLine", "BM_EchoMarker"},
                                  {"BM_OrvaneToUpdateAppFirstLineDummyAudio", "BM_EchoMarker"},
                                  {"BM_OrvaneToFirstFrameHeadless", "BM_EchoMarker"},
                                  {"BM_OrvaneToFirstFrameXvfb", "BM_EchoMarker"},
                                  {"BM_OrvaneToFirstFrameHeadless", "BM_EglFloorFirstFrame"},
                                  {"BM_EglFloorFirstFrame", "BM_EchoMarker"},
                                  {"BM_OrvaneToFirstFrameHeadless", "BM_OrvaneToUpdateAppFirstLine"}});
}
