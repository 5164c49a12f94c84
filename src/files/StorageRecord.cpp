#include "files/StorageRecord.h"

#include "files/MergeJournal.h"

#include <unistd.h>

namespace files {

bool IsPlainAbsolutePath(const std::string& path)
{
    return path.size() >= 2 && path.front() == '/' && IsPathInside(path.substr(1));
}

std::string PlainAbsolutePath(const std::string& path)
{
    std::string whole = path;
    if (whole.empty() || whole[0] != '/') {
        // The start may run in another current folder than the update did.
        char current[4096];
        if (!::getcwd(current, sizeof(current)))
            return path;
        whole = std::string(current) + "/" + path;
    }
    std::vector<std::string> kept;
    size_t start = 0;
    while (start <= whole.size()) {
        size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string component = whole.substr(start, end - start);
        if (component == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!component.empty() && component != ".") {
            kept.push_back(component);
        }
        start = end + 1;
    }
    std::string plain;
    for (const std::string& component : kept)
        plain += "/" + component;
    return plain.empty() ? "/" : plain;
}

std::string EncodeRecord(const std::vector<RecordedFolder>& folders)
{
    std::string text;
    for (const RecordedFolder& folder : folders) {
        text += folder.storage + '\0';
        text += folder.work + '\0';
    }
    return text;
}

bool DecodeRecord(const std::string& text, std::vector<RecordedFolder>& folders)
{
    for (size_t start = 0; start < text.size();) {
        const size_t storageEnd = text.find('\0', start);
        const size_t workEnd = storageEnd == std::string::npos ? storageEnd : text.find('\0', storageEnd + 1);
        if (workEnd == std::string::npos)
            return false;
        RecordedFolder folder{text.substr(start, storageEnd - start),
                              text.substr(storageEnd + 1, workEnd - storageEnd - 1)};
        // The start removes and moves what the folders hold: only plain paths.
        if (!IsPlainAbsolutePath(folder.storage) || !(folder.work.empty() || IsPlainAbsolutePath(folder.work)))
            return false;
        folders.push_back(std::move(folder));
        start = workEnd + 1;
    }
    return true;
}

} // namespace files
