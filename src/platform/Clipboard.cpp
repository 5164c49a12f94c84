/*
 * Keeps a process-wide clipboard in memory, as blocks filed by format number in one mutex-guarded
 * store. A thread claims it with open, which also takes in newer desktop text through the mirror;
 * getData, setData and empty need that claim, and close gives it up and passes changed text to the
 * mirror. contents, setContents and reset work without a claim, and failNext makes a later call
 * fail. Clipboard calls that are refused leave a code in a per-thread variable, which lastError
 * reads.
 */
#include "platform/Clipboard.h"

#include "platform/Iconv.h"

#include <SDL.h>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

struct MemoryBlock
{
    // One zero byte more than the block's size, so a text block always ends.
    std::vector<char> bytes;
    size_t size = 0;
    int locks = 0;
};

namespace clipboard {
namespace {

thread_local unsigned t_lastError = 0;

struct Store
{
    std::mutex mutex;
    bool isOpen = false;
    std::thread::id owner;
    // Owns its blocks: one is deleted when its entry is replaced, emptied or reset, so nobody else
    // may free it.
    std::map<unsigned, MemoryHandle> formats;
    std::map<Operation, unsigned> injected;
    std::shared_ptr<Mirror> mirror;
    // The text as of the last open or close; comparing with it shows which side, desktop or
    // program, has changed since.
    std::optional<std::string> textAtOpen;

    // The clipboard owns its blocks for the life of the process.
    ~Store()
    {
        for (auto& [format, block] : formats)
            delete block;
    }
};

Store& store()
{
    static Store s;
    return s;
}

// Consumes an injected failure of `op`; true when the call must fail.
bool injectedFailure(Store& s, Operation op)
{
    auto it = s.injected.find(op);
    if (it == s.injected.end())
        return false;
    t_lastError = it->second;
    s.injected.erase(it);
    return true;
}

// Locks the store itself, so it must not be called with the mutex held.
bool takeInjected(Operation op)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return injectedFailure(s, op);
}

void freeAll(Store& s)
{
    for (auto& [format, block] : s.formats)
        delete block;
    s.formats.clear();
}

std::optional<std::string> textOf(const Store& s)
{
    auto it = s.formats.find(kText);
    if (it == s.formats.end())
        return std::nullopt;
    const std::vector<char>& b = it->second->bytes;
    // The length is bounded by the block, so text without a zero byte is not read past its end.
    return std::string(b.data(), strnlen(b.data(), b.size()));
}

void putText(Store& s, const std::string& text)
{
    auto* block = new MemoryBlock;
    block->bytes.assign(text.begin(), text.end());
    block->bytes.push_back('\0');
    // The size of a text block counts the terminating zero: "abc" gives 4.
    block->size = text.size() + 1;
    auto it = s.formats.find(kText);
    if (it != s.formats.end())
        delete it->second;
    s.formats[kText] = block;
}

// The caller holds the mutex. A claim by another thread counts as not open.
bool requireOpen(const Store& s)
{
    if (s.isOpen && s.owner == std::this_thread::get_id())
        return true;
    t_lastError = kErrorClipboardNotOpen;
    return false;
}

} // namespace

bool open()
{
    Store& s = store();
    // The mirror is called with the mutex released; this copy keeps it alive if setMirror replaces
    // it meanwhile.
    std::shared_ptr<Mirror> mirror;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (injectedFailure(s, Operation::Open))
            return false;
        // The owning thread may open again, but claims are not counted: one close ends them.
        if (s.isOpen && s.owner != std::this_thread::get_id()) {
            t_lastError = kErrorAccessDenied;
            return false;
        }
        s.isOpen = true;
        s.owner = std::this_thread::get_id();
        mirror = s.mirror;
    }
    // Take over what was copied on the desktop since we last looked; when
    // something else than text was (a picture), our text is gone as well.
    std::optional<std::string> outside = mirror ? mirror->fetchText() : std::nullopt;
    const bool outsideHoldsNoText = mirror && !outside && mirror->holdsNoText();
    std::lock_guard<std::mutex> lock(s.mutex);
    // With "A" at the last open and "A" still on the desktop, a "B" set here since then survives;
    // a desktop "C" differs from both and replaces every format.
    if (outside && *outside != s.textAtOpen.value_or(std::string()) && *outside != textOf(s)) {
        freeAll(s);
        putText(s, *outside);
    } else if (outsideHoldsNoText && s.formats.count(kText) != 0) {
        delete s.formats[kText];
        s.formats.erase(kText);
    }
    s.textAtOpen = textOf(s);
    return true;
}

bool close()
{
    Store& s = store();
    std::shared_ptr<Mirror> mirror;
    std::optional<std::string> changedText;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!requireOpen(s))
            return false;
        s.isOpen = false;
        mirror = s.mirror;
        std::optional<std::string> now = textOf(s);
        // Only text that is present and changed is published; emptying the clipboard leaves the
        // desktop's text alone.
        if (now && now != s.textAtOpen)
            changedText = now;
        // Remembered so that the next open does not mistake our own published text for something
        // new.
        s.textAtOpen = now;
    }
    if (mirror && changedText)
        mirror->publishText(*changedText);
    return true;
}

bool empty()
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (injectedFailure(s, Operation::Empty) || !requireOpen(s))
        return false;
    freeAll(s);
    return true;
}

bool isFormatAvailable(unsigned format)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.formats.count(format) != 0;
}

// The returned block still belongs to the clipboard and is valid until its format is replaced or
// emptied.
MemoryHandle getData(unsigned format)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (injectedFailure(s, Operation::GetData) || !requireOpen(s))
        return nullptr;
    auto it = s.formats.find(format);
    return it == s.formats.end() ? nullptr : it->second;
}

// Success passes ownership of the block to the clipboard; after a null result the caller still
// owns it.
MemoryHandle setData(unsigned format, MemoryHandle block)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (injectedFailure(s, Operation::SetData) || !requireOpen(s))
        return nullptr;
    if (!block) {
        t_lastError = kErrorInvalidHandle;
        return nullptr;
    }
    auto it = s.formats.find(format);
    // Setting the same block again must not free it, as the entry goes on using it.
    if (it != s.formats.end() && it->second != block)
        delete it->second;
    s.formats[format] = block;
    return block;
}

unsigned lastError()
{
    return t_lastError;
}

// Fails one call only; a second request for the same operation before that call overwrites the
// first code.
void failNext(Operation op, unsigned error)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.injected[op] = error;
}

std::optional<std::string> contents(unsigned format)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.formats.find(format);
    if (it == s.formats.end())
        return std::nullopt;
    const std::vector<char>& b = it->second->bytes;
    if (format == kText)
        return std::string(b.data(), strnlen(b.data(), b.size()));
    // Other formats may hold zero bytes, so the recorded size decides the length.
    return std::string(b.data(), it->second->size);
}

void setContents(unsigned format, const std::string& bytes)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (format == kText) {
        putText(s, bytes);
        return;
    }
    auto* block = new MemoryBlock;
    block->bytes.assign(bytes.begin(), bytes.end());
    block->bytes.push_back('\0');
    // Unlike text, the added zero is not counted: three bytes give size 3.
    block->size = bytes.size();
    auto it = s.formats.find(format);
    if (it != s.formats.end())
        delete it->second;
    s.formats[format] = block;
}

// The mirror stays set, and the last error is cleared for the calling thread only.
void reset()
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    freeAll(s);
    s.injected.clear();
    s.isOpen = false;
    s.textAtOpen.reset();
    t_lastError = 0;
}

void setMirror(std::shared_ptr<Mirror> mirror)
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.mirror = std::move(mirror);
}

// The store holds GBK and SDL takes UTF-8. Without SDL's video subsystem the text is not
// published.
void SdlMirror::publishText(const std::string& gbk)
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetClipboardText(gbkToUtf8(gbk).c_str());
}

bool SdlMirror::holdsNoText()
{
    // Without video the answer is false, so open keeps the stored text instead of dropping it.
    return SDL_WasInit(SDL_INIT_VIDEO) && !SDL_HasClipboardText();
}

std::optional<std::string> SdlMirror::fetchText()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText())
        return std::nullopt;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return std::nullopt;
    std::string text = utf8ToGbk(utf8);
    // SDL allocated the string, so SDL must free it, after the conversion has read it.
    SDL_free(utf8);
    return text;
}

} // namespace clipboard

MemoryHandle globalAlloc(size_t size)
{
    if (clipboard::takeInjected(clipboard::Operation::Alloc))
        return nullptr;
    auto* block = new MemoryBlock;
    // Zero-filled, and never empty: even size 0 has one byte to point at.
    block->bytes.assign(size + 1, '\0');
    block->size = size;
    return block;
}

void* globalLock(MemoryHandle block)
{
    if (clipboard::takeInjected(clipboard::Operation::Lock))
        return nullptr;
    if (!block) {
        clipboard::t_lastError = clipboard::kErrorInvalidHandle;
        return nullptr;
    }
    // Locks are only counted; they neither exclude other threads nor stop globalFree.
    ++block->locks;
    return block->bytes.data();
}

bool globalUnlock(MemoryHandle block)
{
    if (!block || block->locks == 0)
        return false;
    --block->locks;
    // True means still locked: after two locks the first unlock returns true, the second false.
    return block->locks > 0;
}

// Meant for blocks that setData has not taken over; null is accepted.
void globalFree(MemoryHandle block)
{
    delete block;
}

size_t globalSize(MemoryHandle block)
{
    return block ? block->size : 0;
}

} // namespace platform
