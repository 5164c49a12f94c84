#include "files/MergeJournal.h"

#include "files/Paths.h"

namespace files {

std::string encodeJournal(const std::vector<MergeStep>& steps)
{
    std::string text;
    for (const MergeStep& step : steps) {
        text += step.kind;
        text += step.path;
        text += '\0'; // entry names hold no zero byte
    }
    return text;
}

bool decodeJournal(const std::string& text, std::vector<MergeStep>& steps)
{
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\0', start);
        if (end == std::string::npos || end - start < 2)
            return false;
        const char kind = text[start];
        if (kind != 'd' && kind != 'n' && kind != 'r')
            return false;
        std::string path = text.substr(start + 1, end - start - 1);
        // The start moves and removes what the steps name: never outside.
        if (!isPathInside(path))
            return false;
        steps.push_back({kind, std::move(path)});
        start = end + 1;
    }
    return true;
}

} // namespace files
