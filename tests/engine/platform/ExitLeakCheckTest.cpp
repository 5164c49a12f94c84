// The leak check at the end of a sanitized program survives the thread-local
// blocks of the libraries it loads (a GL driver's), wherever the allocator
// placed them. The case runs in a child process of this program, whose exit
// is read here.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/AddressSanitizer.h"
#include "support/ChildProgram.h"

namespace {

const char* const kChildVariable = "ORVANE_EXIT_LEAK_CHECK_CHILD";

// The size of the thread-local block of the loaded library at `address`.
[[maybe_unused]] size_t threadLocalSizeOf(const void* address)
{
    struct Search
    {
        uintptr_t address;
        size_t size;
    } search{reinterpret_cast<uintptr_t>(address), 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            bool holds = false;
            size_t tlsSize = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + header.p_vaddr;
                if (header.p_type == PT_LOAD && search->address >= start && search->address < start + header.p_memsz)
                    holds = true;
                if (header.p_type == PT_TLS)
                    tlsSize = header.p_memsz;
            }
            if (!holds)
                return 0;
            search->size = tlsSize;
            return 1;
        },
        &search);
    return search.size;
}

// The child's part: loads the library and has glibc allocate its block, on
// this thread's first use, in a chunk that starts 16 bytes into a page.
[[maybe_unused]] void placeABlockSixteenBytesIntoAPage()
{
    void* module = dlopen(ORVANE_THREAD_LOCAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto* const block = reinterpret_cast<void* (*)()>(dlsym(module, "threadLocalBlock"));
    ASSERT_NE(block, nullptr) << dlerror();
    const size_t size = threadLocalSizeOf(reinterpret_cast<const void*>(block));
    ASSERT_GT(size, 0u);

    // Without quarantine, the chunk freed last is the next one given out for
    // its size: glibc's allocation of the block gets the chosen one.
    std::vector<void*> held;
    held.reserve(100000);
    void* chosen = nullptr;
    while (!chosen && held.size() < held.capacity()) {
        void* chunk = std::malloc(size);
        if (reinterpret_cast<uintptr_t>(chunk) % 4096 == 16)
            chosen = chunk;
        else
            held.push_back(chunk);
    }
    ASSERT_NE(chosen, nullptr) << "no chunk of " << size << " bytes started 16 bytes into a page";
    std::free(chosen);
    void* const placed = block();
    for (void* chunk : held)
        std::free(chunk);
    ASSERT_EQ(placed, chosen) << "the block did not get the chosen chunk";
}

} // namespace

TEST(ExitLeakCheckTest, SurvivesALoadedLibrarysThreadLocalBlockSixteenBytesIntoAPage)
{
#if !ORVANE_ADDRESS_SANITIZER
    GTEST_SKIP() << "needs the leak checker: make asan runs it";
#else
    if (std::getenv(kChildVariable)) {
        placeABlockSixteenBytesIntoAPage();
        return;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Freed chunks go back to the allocator at once, for the child to choose one.
    const std::string options = std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    // The child runs this one test whatever shard of the program the parent is.
    const ChildRun run = runChildProgram(
        {"/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
        {{kChildVariable, "1"}, {"ASAN_OPTIONS", options}}, {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"},
        std::chrono::seconds(120));
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode(), 0) << run.output;
#endif
}
