// libFuzzer entry for the pb decoders (built with -DORVANE_FUZZ=ON and clang).
#include <cstdio>
#include <cstdlib>

#include "game/memcomm/PbFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string failure = pbcheck::CheckPbDecoders(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
