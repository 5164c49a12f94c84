// libFuzzer entry for the engine's zip reader: any bytes open as an archive
// or are refused; every listed entry reads the same through both readers, or
// fails in both, and never past the bound the caller gives.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/ZipFile.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kBound = 1 << 20;
    std::unique_ptr<cocos2d::ZipFile> zip(cocos2d::ZipFile::createWithBuffer(data, size));
    if (!zip)
        return 0;
    size_t listed = 0;
    for (std::string name = zip->getFirstFilename(); !name.empty(); name = zip->getNextFilename()) {
        if (++listed > zip->getFileCount() || !zip->fileExists(name))
            fuzz_support::Fail("a listed entry is not in the archive");
        ssize_t length = -1;
        unsigned char* bytes = zip->getFileData(name, &length, kBound);
        std::vector<unsigned char> copy;
        const bool read = zip->getFileData(name, &copy, kBound);
        if ((bytes != nullptr) != read)
            fuzz_support::Fail("the two readers disagree");
        if (bytes && (length < 0 || size_t(length) > kBound || size_t(length) != copy.size() ||
                      (!copy.empty() && std::memcmp(bytes, copy.data(), copy.size()) != 0)))
            fuzz_support::Fail("the two readers gave different bytes");
        if (!bytes && length != 0)
            fuzz_support::Fail("a failed read reported a size");
        std::free(bytes);
    }
    return 0;
}
