#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// An in-process clipboard with the calls the game's copy shortcuts were
// written against (open, empty, formats, data blocks, last error). When a
// desktop session runs, a mirror keeps the text format in step with the
// desktop clipboard. Failures can be injected so callers' error paths can
// be exercised.
namespace platform {

// A movable memory block as handed to and owned by the clipboard.
struct MemoryBlock;
using MemoryHandle = MemoryBlock*;

// Allocates a zero-filled block; null (last error set) on failure.
MemoryHandle globalAlloc(size_t size);
// Pointer to the block's bytes; null (last error set) on failure.
void* globalLock(MemoryHandle block);
bool globalUnlock(MemoryHandle block);
void globalFree(MemoryHandle block);
size_t globalSize(MemoryHandle block);

namespace clipboard {

constexpr unsigned kText = 1;   // CF_TEXT: GBK bytes ending in a NUL
constexpr unsigned kBitmap = 2; // any non-text format will do for tests

// Error numbers (the Windows ones).
constexpr unsigned kErrorAccessDenied = 5;
constexpr unsigned kErrorNotEnoughMemory = 8;
constexpr unsigned kErrorInvalidHandle = 6;
constexpr unsigned kErrorClipboardNotOpen = 1418;

bool open();
bool close();
// Frees every format; the clipboard must be open.
bool empty();
bool isFormatAvailable(unsigned format);
// The clipboard's own block of that format (still owned by the clipboard).
MemoryHandle getData(unsigned format);
// Hands `block` over to the clipboard; the clipboard must be open.
// Returns the block, or null on failure (the caller then still owns it).
MemoryHandle setData(unsigned format, MemoryHandle block);
// The calling thread's last error number.
unsigned lastError();

// Operations whose next call can be made to fail.
enum class Operation { Open, Empty, GetData, SetData, Alloc, Lock };
// The next call of `op` fails with `error`.
void failNext(Operation op, unsigned error);

// Reads and writes for tests and mirrors; they bypass open/close.
std::optional<std::string> contents(unsigned format);
void setContents(unsigned format, const std::string& bytes);
// Empties the store, closes it and drops injected failures.
void reset();

// Keeps the text format in step with another clipboard.
class Mirror
{
public:
    virtual ~Mirror() = default;
    // Called when the clipboard is closed after its text changed (GBK bytes,
    // without the terminating NUL).
    virtual void publishText(const std::string& gbk) = 0;
    // Called when the clipboard is opened: the other side's text, if any.
    virtual std::optional<std::string> fetchText() = 0;
    // Called when fetchText gave nothing: true when the other side is there
    // and holds no text (a picture, or nothing), so ours is stale.
    virtual bool holdsNoText() { return false; }
};
// Null removes the mirror.
void setMirror(std::shared_ptr<Mirror> mirror);

// Mirror of the SDL desktop clipboard (UTF-8 there, GBK here). Inactive
// while SDL's video subsystem is not running.
class SdlMirror : public Mirror
{
public:
    void publishText(const std::string& gbk) override;
    std::optional<std::string> fetchText() override;
    bool holdsNoText() override;
};

} // namespace clipboard
} // namespace platform
