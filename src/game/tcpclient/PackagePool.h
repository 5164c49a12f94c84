#pragma once

#include <cstddef>

// Memory for packages: blocks of a few sizes kept for reuse, so that cutting
// a received stream into packages costs no malloc/free per package. Each
// thread keeps its own free blocks; a surplus moves to a shared depot in
// batches, so the blocks the main thread frees serve the network thread's
// next packages for one lock per batch. Larger blocks come from operator new.
namespace package_pool {

// A block of at least `bytes` bytes, aligned as operator new aligns.
void* Allocate(std::size_t bytes);

// Gives back a block of Allocate(bytes), on any thread.
void Free(void* block, std::size_t bytes);

} // namespace package_pool
