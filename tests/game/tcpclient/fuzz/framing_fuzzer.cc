// libFuzzer entry for the package framing; its seed corpus is replayed by ctest.
#include "game/tcpclient/FramingFuzzCheck.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failure = CheckFramingSplitIndependence(data, size);
    if (!failure.empty())
        fuzz_support::Fail(failure.c_str());
    return 0;
}
