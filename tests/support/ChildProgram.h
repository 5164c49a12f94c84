#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

// What a program run as a child left: how it ended and what it wrote.
struct ChildRun
{
    int status = -1; // the raw wait status; -1 when it never started
    bool killed = false; // killed at the deadline, with everything it started
    std::string output; // standard output, and standard error when read together
    std::string errors; // standard error when read apart

    // The exit code, or -1 when it ended by a signal or never started.
    int exitCode() const;
};

// A program started as a child in a process group of its own, standard input
// from /dev/null, its standard output and error read through pipes. At a
// deadline the whole group is killed: a script's children go with it instead
// of living on as orphans holding ports and processor time.
class ChildProgram
{
public:
    enum class Streams { Together, Apart };
    using Variables = std::vector<std::pair<std::string, std::string>>;

    // `argv[0]` is the path of the program. The environment is this process's
    // without `removed`, with `set` on top (a later value of a name wins).
    ChildProgram(const std::vector<std::string>& argv, const Variables& set, const std::vector<std::string>& removed = {},
                 Streams streams = Streams::Together);
    // Kills the group and reaps the program if it still runs.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    // Reads until the standard output holds `text`, both streams close or the
    // time is up; true when the text came.
    bool readUntil(const std::string& text, std::chrono::milliseconds limit);
    bool running();
    // SIGINT to the program alone, as a terminal's Ctrl-C would send it.
    void interrupt();
    // Reads the rest and waits for the program's end; at the limit kills its
    // group. What the run left.
    const ChildRun& finish(std::chrono::milliseconds limit);
    const ChildRun& run() const { return _run; }

private:
    bool readSome(std::chrono::steady_clock::time_point end);
    bool anyOpen() const { return _fds[0] >= 0 || _fds[1] >= 0; }
    bool reaped(bool wait);
    void killGroup();

    pid_t _pid = -1;
    bool _reaped = false;
    int _fds[2] = {-1, -1}; // standard output, standard error (when apart)
    ChildRun _run;
};

// Starts the program and finishes it within `deadline`.
ChildRun runChildProgram(const std::vector<std::string>& argv, const ChildProgram::Variables& set,
                         const std::vector<std::string>& removed, std::chrono::milliseconds deadline,
                         ChildProgram::Streams streams = ChildProgram::Streams::Together);
