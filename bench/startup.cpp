// Start-up time of the game program: from exec to the first line of
// src/update/UpdateApp.lua, that is with the window, the Lua state and every
// registration of the launch done. The fixture's first line writes a marker
// to standard output; the clock stops when the marker arrives.
//
// Baseline: exec of /bin/echo printing the same marker (the cost of starting
// any process and reading its first output in this harness). The ratio shows
// what the program's own start-up adds. The program runs twice: with the
// sound server the machine has (SDL's default audio driver) and with SDL's
// dummy audio driver, which hides the cost of connecting to a server.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "BenchRatios.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kMarker = "UPDATEAPP-FIRST-LINE";

// A project whose UpdateApp announces its first line and does nothing else.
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
            << "io.write('" << kMarker << "\\n') io.flush()\n"
            << "return {new = function() return {run = function() end} end}\n";
    }
    ~Fixture() { std::filesystem::remove_all(_folder); }
    const std::string& folder() const { return _folder; }

private:
    std::string _folder;
};

// Starts the program and returns the seconds until `marker` appears on its
// standard output; the program is then left to end (or killed) untimed.
double secondsToMarker(const std::vector<std::string>& argv, bool killAfter)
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
        if (seen.find(kMarker) != std::string::npos)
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
    for (auto _ : state) {
        const double seconds = secondsToMarker({"/bin/echo", kMarker}, false);
        if (seconds < 0) {
            state.SkipWithError("echo did not print");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void measureOrvane(benchmark::State& state, const char* audioDriver)
{
    Fixture fixture;
    setenv("ORVANE_WINDOW", "headless", 1);
    setenv("ORVANE_FRAMES", "1", 1);
    setenv("ORVANE_VIRTUAL_TIME", "1", 1);
    if (audioDriver)
        setenv("SDL_AUDIODRIVER", audioDriver, 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    for (auto _ : state) {
        const double seconds = secondsToMarker({ORVANE_PROGRAM, "-workdir", fixture.folder()}, true);
        if (seconds < 0) {
            state.SkipWithError("the program did not reach UpdateApp.lua");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_OrvaneToUpdateAppFirstLine(benchmark::State& state) { measureOrvane(state, nullptr); }
void BM_OrvaneToUpdateAppFirstLineDummyAudio(benchmark::State& state) { measureOrvane(state, "dummy"); }
#define STARTUP_BENCHMARK(name)                                                                                 \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ComputeStatistics( \
        "min", bench::fastest)
STARTUP_BENCHMARK(BM_EchoMarker);
STARTUP_BENCHMARK(BM_OrvaneToUpdateAppFirstLine);
STARTUP_BENCHMARK(BM_OrvaneToUpdateAppFirstLineDummyAudio);

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleaved(argc, argv,
                                 {{"BM_OrvaneToUpdateAppFirstLine", "BM_EchoMarker"},
                                  {"BM_OrvaneToUpdateAppFirstLineDummyAudio", "BM_EchoMarker"}});
}
