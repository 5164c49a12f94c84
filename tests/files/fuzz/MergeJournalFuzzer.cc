// libFuzzer entry for the merge journal's reader, which the start trusts
// with the paths it moves and removes; its seed corpus is replayed by ctest.
#include <string>
#include <vector>

#include "files/MergeJournal.h"
#include "files/Paths.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<files::MergeStep> steps;
    if (!files::decodeJournal(text, steps))
        return 0;
    for (const files::MergeStep& step : steps)
        if (!files::isPathInside(step.path))
            fuzz_support::Fail("a journal step names a path outside its folder");
    if (files::encodeJournal(steps) != text)
        fuzz_support::Fail("a journal read does not write back to the same text");
    return 0;
}
