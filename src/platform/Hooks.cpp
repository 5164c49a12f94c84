/*
 * Keeps a list of hooks for each thread behind one mutex, and beside it 256 atomic key flags that
 * need no lock. runHookChain calls just the first hook of a kind on the calling thread; a later
 * hook runs only when the one before it hands its own handle to callNextHook. Both look up the
 * function under the lock and call it after the release, and its result goes straight back to the
 * caller.
 */
#include "platform/Hooks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct Hook
{
    HookHandle handle;
    int kind;
    HookProc proc;
};

struct HookTable
{
    std::mutex mutex;
    HookHandle nextHandle = 1;
    // Per thread, newest hook first (the order Windows calls them in).
    std::map<uint64_t, std::vector<Hook>> chains;
};

HookTable& table()
{
    static HookTable t;
    return t;
}

std::array<std::atomic<bool>, 256>& keyStates()
{
    static std::array<std::atomic<bool>, 256> states{};
    return states;
}

bool knownKind(int kind)
{
    return kind == kHookKeyboard || kind == kHookCbt || kind == kHookCallWndProc;
}

// The first hook of `kind` after position `from` of the chain, or null.
HookProc findFrom(const std::vector<Hook>& chain, size_t from, int kind, HookHandle* handle)
{
    for (size_t i = from; i < chain.size(); ++i) {
        if (chain[i].kind == kind) {
            *handle = chain[i].handle;
            return chain[i].proc;
        }
    }
    return nullptr;
}

} // namespace

uint64_t currentThreadId()
{
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

HookHandle installHook(int kind, HookProc proc, uint64_t threadId)
{
    if (!knownKind(kind) || !proc)
        return 0;
    HookTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Handles count up from 1 and are not handed out again, so a handle kept after its removal
    // matches no newer hook, and 0 stays free to mean failure.
    HookHandle handle = t.nextHandle++;
    std::vector<Hook>& chain = t.chains[threadId];
    chain.insert(chain.begin(), Hook{handle, kind, proc});
    return handle;
}

bool uninstallHook(HookHandle hook)
{
    HookTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& [thread, chain] : t.chains) {
        auto it = std::find_if(chain.begin(), chain.end(), [hook](const Hook& h) { return h.handle == hook; });
        if (it != chain.end()) {
            chain.erase(it);
            // The loop must end here, as the erase has invalidated `it`. An emptied chain stays in
            // the map, where hookCount reads it as 0.
            return true;
        }
    }
    return false;
}

HookResult callNextHook(HookHandle hook, int code, uintptr_t wParam, intptr_t lParam)
{
    HookProc next = nullptr;
    {
        HookTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (auto& [thread, chain] : t.chains) {
            // With keyboard hook 3, CBT hook 2 and keyboard hook 1 in a chain, handle 3 skips 2
            // and gives 1. A handle that is no longer installed is found nowhere, so the answer is
            // 0 and the older hooks do not run.
            auto it = std::find_if(chain.begin(), chain.end(), [hook](const Hook& h) { return h.handle == hook; });
            if (it == chain.end())
                continue;
            HookHandle unused = 0;
            next = findFrom(chain, static_cast<size_t>(it - chain.begin()) + 1, it->kind, &unused);
            break;
        }
    }
    // Called without the lock: a hook may install or remove hooks.
    return next ? next(code, wParam, lParam) : 0;
}

HookResult runHookChain(int kind, int code, uintptr_t wParam, intptr_t lParam)
{
    HookProc first = nullptr;
    {
        HookTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.chains.find(currentThreadId());
        if (it != t.chains.end()) {
            HookHandle unused = 0;
            first = findFrom(it->second, 0, kind, &unused);
        }
    }
    return first ? first(code, wParam, lParam) : 0;
}

int hookCount(uint64_t threadId)
{
    HookTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.chains.find(threadId);
    return it == t.chains.end() ? 0 : static_cast<int>(it->second.size());
}

intptr_t keyMessageFlags(unsigned repeatCount, bool previouslyDown, bool releasing)
{
    // A count of 65537 is cut to 1 here, so it cannot spill into the state bits. A count of 1 with
    // both flags set gives 0xC0000001, returned as -1073741823.
    uint32_t flags = repeatCount & 0xFFFFu;
    if (previouslyDown)
        flags |= 1u << 30;
    if (releasing)
        flags |= 1u << 31;
    // The flags are a 32-bit value, as in the Windows key message.
    return static_cast<intptr_t>(static_cast<int32_t>(flags));
}

void setKeyDown(int virtualKey, bool down)
{
    if (virtualKey >= 0 && virtualKey < 256)
        keyStates()[static_cast<size_t>(virtualKey)] = down;
}

void clearKeyStates()
{
    for (auto& s : keyStates())
        s = false;
}

int16_t getAsyncKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey >= 256)
        return 0;
    return keyStates()[static_cast<size_t>(virtualKey)] ? static_cast<int16_t>(0x8000) : 0;
}

} // namespace platform
