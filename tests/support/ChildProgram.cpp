/*
 * Runs a program in its own process group, collects what it writes and makes sure it ends. The
 * constructor forks and keeps the read ends of the pipes; readSome() is the one place that moves
 * data from them into the result, and both readUntil() and finish() loop over it until a deadline.
 * reaped() collects the exit status once and remembers it, so that the process number is not
 * waited for again. finish() and the destructor kill the whole group if it has not ended by
 * itself.
 */
#include "support/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace {

// An entry without "=" counts as a name as a whole, since substr() then takes everything.
std::string nameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

// This process's environment without `removed`, with `set` on top: made
// before the fork, as the child may only do async-signal-safe work.
std::vector<std::string> childEnvironment(const ChildProgram::Variables& set, const std::vector<std::string>& removed)
{
    // A name in both lists ends up set: `removed` only filters inherited entries.
    auto isSet = [&](const std::string& name) {
        return std::any_of(set.begin(), set.end(), [&](const auto& variable) { return variable.first == name; });
    };
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = nameOf(entry);
        if (!isSet(name) && std::find(removed.begin(), removed.end(), name) == removed.end())
            entries.push_back(entry);
    }
    for (size_t i = 0; i < set.size(); ++i) {
        // The last of several settings for one name wins: A=1 followed by A=2 passes on only A=2.
        const bool overriddenLater = std::any_of(set.begin() + static_cast<std::ptrdiff_t>(i) + 1, set.end(),
                                                 [&](const auto& variable) { return variable.first == set[i].first; });
        if (!overriddenLater)
            entries.push_back(set[i].first + "=" + set[i].second);
    }
    return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    // The pointers lead into `strings`, which must stay unchanged until the exec; execve needs the
    // null at the end.
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    // With -1 stored, a second call does nothing and anything testing for fd >= 0 sees the stream
    // as closed.
    fd = -1;
}

} // namespace

// A program ended by a signal has no exit code and gives -1 as well.
int ChildRun::exitCode() const
{
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const Variables& set,
                           const std::vector<std::string>& removed, Streams streams)
{
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = childEnvironment(set, removed);
    const std::vector<char*> argumentPointers = pointersTo(arguments);
    const std::vector<char*> environmentPointers = pointersTo(environment);

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool apart = streams == Streams::Apart;
    // The checks stop at the first failure; descriptors not opened by then are still -1 and are
    // skipped below.
    if (argv.empty() || nothing < 0 || pipe2(outPipe, O_CLOEXEC) != 0 || (apart && pipe2(errPipe, O_CLOEXEC) != 0)) {
        for (int fd : {nothing, outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                close(fd);
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        // The copies made by dup2 do not carry the close-on-exec flag, so the three standard
        // streams survive the exec.
        dup2(nothing, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(apart ? errPipe[1] : outPipe[1], STDERR_FILENO);
        // The pipes' own descriptors close at the exec.
        execve(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        // Reached only when the exec failed. _exit skips the parent's exit handlers and buffered
        // output, which the child has copies of.
        _exit(127);
    }
    // Also here, so that a signal to the group cannot come before the child made it.
    if (child > 0)
        setpgid(child, child);
    close(nothing);
    // While this process held a write end, reading would never meet the end of the stream.
    close(outPipe[1]);
    if (apart)
        close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        if (apart)
            close(errPipe[0]);
        return;
    }
    _pid = child;
    _fds[0] = outPipe[0];
    _fds[1] = apart ? errPipe[0] : -1;
}

ChildProgram::~ChildProgram()
{
    if (started() && !reaped(false)) {
        killGroup();
        reaped(true);
    }
    closeFd(_fds[0]);
    closeFd(_fds[1]);
}

bool ChildProgram::readSome(std::chrono::steady_clock::time_point end)
{
    // Whole milliseconds only: with less than one left, the time counts as over.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : _fds)
        if (fd >= 0)
            fds[count++] = pollfd{fd, POLLIN, 0};
    const int ready = poll(fds, count, static_cast<int>(left.count()));
    // An interrupted wait is no failure; the caller tries again with the time that remains.
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return false;
    for (nfds_t i = 0; i < count; ++i) {
        if (!fds[i].revents)
            continue;
        // The descriptor tells the stream, not the index: once output is closed, errors sits at
        // index 0.
        const int which = fds[i].fd == _fds[0] ? 0 : 1;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0)
            (which == 0 ? _run.output : _run.errors).append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            closeFd(_fds[which]);
    }
    return true;
}

bool ChildProgram::readUntil(const std::string& text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Searches all output so far, so text read by an earlier call counts at once. The error stream
    // is drained too, which keeps the child from blocking on a full pipe.
    while (_run.output.find(text) == std::string::npos) {
        if (!anyOpen() || !readSome(end))
            return false;
    }
    return true;
}

bool ChildProgram::reaped(bool wait)
{
    if (_reaped)
        return true;
    int status = 0;
    pid_t result;
    do
        result = waitpid(_pid, &status, wait ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);
    // Without waiting, waitpid gives 0 for a program still running, and nothing is recorded.
    if (result == _pid) {
        _run.status = status;
        _reaped = true;
    }
    return _reaped;
}

bool ChildProgram::running()
{
    return started() && !reaped(false);
}

void ChildProgram::interrupt()
{
    if (running())
        kill(_pid, SIGINT);
}

void ChildProgram::killGroup()
{
    // The group outlives its first process while anything it started runs,
    // and its number is not given to another process before.
    kill(-_pid, SIGKILL);
    _run.killed = true;
}

const ChildRun& ChildProgram::finish(std::chrono::milliseconds limit)
{
    if (!started())
        return _run;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (anyOpen() && readSome(end)) {
    }
    // The limit passed with a stream still open. The holder may be a process the program started,
    // so the whole group is killed.
    if (anyOpen()) {
        killGroup();
    } else {
        // Both streams closed: the program ends now, or is made to at the limit.
        while (!reaped(false)) {
            if (std::chrono::steady_clock::now() >= end) {
                killGroup();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    closeFd(_fds[0]);
    closeFd(_fds[1]);
    // Waits without a limit.
    reaped(true);
    return _run;
}

ChildRun runChildProgram(const std::vector<std::string>& argv, const ChildProgram::Variables& set,
                         const std::vector<std::string>& removed, std::chrono::milliseconds deadline,
                         ChildProgram::Streams streams)
{
    ChildProgram program(argv, set, removed, streams);
    return program.finish(deadline);
}
