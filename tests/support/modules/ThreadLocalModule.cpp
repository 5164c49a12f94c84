// A library for tests to load with dlopen: glibc allocates its thread-local
// block at a thread's first use of it, as it does for a GL driver's.
namespace {
alignas(8) thread_local char t_block[24];
} // namespace

extern "C" __attribute__((visibility("default"))) void* threadLocalBlock()
{
    return t_block;
}
