// libFuzzer entry for the package framing (built with -DORVANE_FUZZ=ON and clang).
#include <cstdio>
#include <cstdlib>

#include "game/network/FramingFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failure = CheckFramingSplitIndependence(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
