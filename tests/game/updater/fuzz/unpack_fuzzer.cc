// libFuzzer entry for the update package's entry-name check and unpacker
// (built with -DORVANE_FUZZ=ON and clang).
#include <cstdio>
#include <cstdlib>

#include "game/updater/UnpackFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failure = unpack_fuzz::CheckInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
