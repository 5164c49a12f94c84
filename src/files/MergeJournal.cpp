#include "files/MergeJournal.h"

namespace files {

bool IsPathInside(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('/', start);
        const std::string component = path.substr(start, end == std::string::npos ? end : end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

std::string EncodeJournal(const std::vector<MergeStep>& steps)
{
    std::string text;
    for (const MergeStep& step : steps) {
        text += step.kind;
        text += step.path;
        text += '\0'; // entry names hold no zero byte
    }
    return text;
}

bool DecodeJournal(const std::string& text, std::vector<MergeStep>& steps)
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
        if (!IsPathInside(path))
            return false;
        steps.push_back({kind, std::move(path)});
        start = end + 1;
    }
    return true;
}

} // namespace files
