#include "engine/platform/SdlMemory.h"

#include "engine/base/AddressSanitizer.h"

#if ORVANE_ADDRESS_SANITIZER

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace {

const void* g_sdlBase = nullptr; // where libSDL2 is loaded

bool calledFromSdl(const void* returnAddress)
{
    Dl_info info{};
    return g_sdlBase != nullptr && dladdr(returnAddress, &info) != 0 && info.dli_fbase == g_sdlBase;
}

enum class Call { Malloc, Calloc, Realloc };

// Never inlined nor tail-called, so that it stays a frame of its own in the
// allocation's stack, the frame the suppression names.
extern "C" __attribute__((noinline)) void* orvane_sdl_own_allocation(Call call, void* old, size_t count, size_t size)
{
    void* block = call == Call::Malloc ? std::malloc(size)
                  : call == Call::Calloc ? std::calloc(count, size)
                                         : std::realloc(old, size);
    asm volatile("" : : "r"(block) : "memory");
    return block;
}

void* sdlMalloc(size_t size)
{
    if (calledFromSdl(__builtin_return_address(0)))
        return orvane_sdl_own_allocation(Call::Malloc, nullptr, 1, size);
    return std::malloc(size);
}

void* sdlCalloc(size_t count, size_t size)
{
    if (calledFromSdl(__builtin_return_address(0)))
        return orvane_sdl_own_allocation(Call::Calloc, nullptr, count, size);
    return std::calloc(count, size);
}

void* sdlRealloc(void* old, size_t size)
{
    if (calledFromSdl(__builtin_return_address(0)))
        return orvane_sdl_own_allocation(Call::Realloc, old, 1, size);
    return std::realloc(old, size);
}

void sdlFree(void* block)
{
    std::free(block);
}

} // namespace

namespace cocos2d {

void nameSdlAllocations()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (void* own = dlsym(RTLD_DEFAULT, "SDL_malloc"); own && dladdr(own, &info) != 0)
            g_sdlBase = info.dli_fbase;
        // Blocks SDL made before are freed through sdlFree alike: both use the C heap.
        SDL_SetMemoryFunctions(sdlMalloc, sdlCalloc, sdlRealloc, sdlFree);
    });
}

} // namespace cocos2d

#else

namespace cocos2d {

void nameSdlAllocations() {}

} // namespace cocos2d

#endif
