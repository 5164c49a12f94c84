// Preloaded into the program by tests: the speech engine's start and the
// sound device's start behave as a faulty audio layer does, closing a
// descriptor of their own twice. The second close comes once another thread
// has made a socket under the freed number (or not at all, after a bounded
// number of looks), so it closes that socket under its owner.
//
// The looks are the test's own instrument, not part of the fault: they read
// the number's link under /proc rather than the descriptor itself, since the
// number is meanwhile another thread's (the program opens its script files
// as the speech engine starts), and a look through the descriptor would be a
// race of this module with that thread. The second close is the fault, and
// stays a close the sanitizers see.

#include <SDL.h>
#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLooks = 500; // a millisecond apart

bool isSocket(int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    char target[64];
    const ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return std::strncmp(target, "socket:", 7) == 0;
}

void closeOwnDescriptorTwice()
{
    const int own = eventfd(0, EFD_CLOEXEC);
    if (own < 0)
        return;
    close(own);
    for (int look = 0; look < kLooks && !isSocket(own); ++look)
        usleep(1000);
    if (isSocket(own))
        close(own);
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" __attribute__((visibility("default"))) int espeak_Initialize(espeak_AUDIO_OUTPUT output, int bufferLength,
                                                                        const char* path, int options)
{
    static const auto real = next<int (*)(espeak_AUDIO_OUTPUT, int, const char*, int)>("espeak_Initialize");
    closeOwnDescriptorTwice();
    return real ? real(output, bufferLength, path, options) : -1;
}

extern "C" __attribute__((visibility("default"))) int SDL_InitSubSystem(Uint32 flags)
{
    static const auto real = next<int (*)(Uint32)>("SDL_InitSubSystem");
    if (flags & SDL_INIT_AUDIO)
        closeOwnDescriptorTwice();
    return real ? real(flags) : -1;
}
