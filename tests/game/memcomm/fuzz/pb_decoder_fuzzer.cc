// libFuzzer entry for the pb decoders; its seed corpus is replayed by ctest.
// The first byte of an input chooses what the rest is (see StructuredCheck).
#include "game/memcomm/PbFuzzCheck.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string failure = pbcheck::CheckPbInput(data, size);
    if (!failure.empty())
        fuzz_support::Fail(failure.c_str());
    return 0;
}
