// libFuzzer entry for the reader of the record of storage folders, which the
// start trusts with the folders it mends; its seed corpus is replayed by ctest.
#include <string>
#include <vector>

#include "files/Paths.h"
#include "files/StorageRecord.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<files::RecordedFolder> folders;
    if (!files::decodeRecord(text, folders))
        return 0;
    for (const files::RecordedFolder& folder : folders)
        if (!files::isPlainAbsolutePath(folder.storage) ||
            !(folder.work.empty() || files::isPlainAbsolutePath(folder.work)))
            fuzz_support::Fail("the record names a folder that is not a plain absolute path");
    if (files::encodeRecord(folders) != text)
        fuzz_support::Fail("a record read does not write back to the same text");
    return 0;
}
