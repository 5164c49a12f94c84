// libFuzzer entry for the update package's entry-name check and unpacker;
// its seed corpus is replayed by ctest.
#include "game/updater/UnpackFuzzCheck.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failure = unpack_fuzz::CheckInput(data, size);
    if (!failure.empty())
        fuzz_support::Fail(failure.c_str());
    return 0;
}
