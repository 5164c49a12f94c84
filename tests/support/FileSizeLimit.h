#pragma once

// While alive, no file of this process may grow past `bytes`, as on a disk
// that fills up half-way through a write: a write past it fails with EFBIG
// (SIGXFSZ, which would end the process, is ignored meanwhile).

#include <signal.h>
#include <sys/resource.h>

class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        _previousSignal = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &_previous);
        rlimit limited = _previous;
        limited.rlim_cur = bytes;
        _active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_previous);
        signal(SIGXFSZ, _previousSignal);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool active() const { return _active; }

private:
    rlimit _previous{};
    sighandler_t _previousSignal = SIG_DFL;
    bool _active = false;
};
