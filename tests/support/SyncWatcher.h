#pragma once

#include <atomic>
#include <functional>

// A test program that links this sees every fsync it makes: the C library's
// fsync is stood in for by the real system call, then the watcher, if a test
// set one.
extern std::atomic<std::function<void(int fd)>*> g_syncWatcher;

// A test may refuse syncs too: the error number a sync of `fd` fails with
// (after it was made), 0 to let it pass.
extern std::atomic<std::function<int(int fd)>*> g_syncRefusal;
