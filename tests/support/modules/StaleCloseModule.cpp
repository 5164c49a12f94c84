// Preloaded into the program by tests: the speech engine's start behaves as a
// faulty audio layer does, closing a descriptor of its own twice. The second
// close comes once another thread has made a socket under the freed number
// (or not at all, after a bounded number of looks), so it closes that socket
// under its owner.

#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLooks = 500; // a millisecond apart

bool isSocket(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int espeak_Initialize(espeak_AUDIO_OUTPUT output, int bufferLength,
                                                                        const char* path, int options)
{
    using Initialize = int (*)(espeak_AUDIO_OUTPUT, int, const char*, int);
    static const auto real = reinterpret_cast<Initialize>(dlsym(RTLD_NEXT, "espeak_Initialize"));
    const int own = eventfd(0, EFD_CLOEXEC);
    if (own >= 0) {
        close(own);
        for (int look = 0; look < kLooks && !isSocket(own); ++look)
            usleep(1000);
        if (isSocket(own))
            close(own);
    }
    return real ? real(output, bufferLength, path, options) : -1;
}
