#pragma once

// An X server of its own for the tests that need a real window: Xvfb on a
// free display number, stopped with the object.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// An Xvfb server on a free display number, stopped with the object.
class XvfbServer
{
public:
    static std::string binary()
    {
        for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
            if (access(candidate, X_OK) == 0)
                return candidate;
        return std::string();
    }

    // `screen`: Xvfb's "WxHxDepth" of screen 0.
    bool start(const std::string& screen = "320x240x24")
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const std::string path = binary();
        std::vector<const char*> argv = {path.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                                         "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&_pid, path.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            _pid = 0;
            return false;
        }
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        _display = ":" + number;
        return true;
    }

    ~XvfbServer()
    {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }

    const std::string& display() const { return _display; }

private:
    pid_t _pid = 0;
    std::string _display;
};
