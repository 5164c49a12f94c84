/*
 * Turns the list of recorded folders into one string and back, two fields for each folder, each
 * field ended by a zero byte. That byte can part them because no path the decoder accepts holds
 * one.
 */
#include "files/StorageRecord.h"

#include "files/Paths.h"

namespace files {

std::string encodeRecord(const std::vector<RecordedFolder>& folders)
{
    std::string text;
    for (const RecordedFolder& folder : folders) {
        text += folder.storage + '\0';
        text += folder.work + '\0';
    }
    return text;
}

bool decodeRecord(const std::string& text, std::vector<RecordedFolder>& folders)
{
    for (size_t start = 0; start < text.size();) {
        const size_t storageEnd = text.find('\0', start);
        const size_t workEnd = storageEnd == std::string::npos ? storageEnd : text.find('\0', storageEnd + 1);
        // Both ends must be found: "/data\0/wo" lacks the second zero byte and is refused, while
        // an empty text gives no folders and succeeds.
        if (workEnd == std::string::npos)
            return false;
        RecordedFolder folder{text.substr(start, storageEnd - start),
                              text.substr(storageEnd + 1, workEnd - storageEnd - 1)};
        // The start removes and moves what the folders hold: only plain paths.
        if (!isPlainAbsolutePath(folder.storage) || !(folder.work.empty() || isPlainAbsolutePath(folder.work)))
            return false;
        folders.push_back(std::move(folder));
        start = workEnd + 1;
    }
    return true;
}

} // namespace files
