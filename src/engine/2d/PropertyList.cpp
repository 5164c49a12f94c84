/*
 * Loads property lists as value maps, logging and returning an empty map on failure, and looks up
 * keys without inserting them.
 */
#include "engine/2d/PropertyList.h"

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace cocos2d {

ValueMap readList(const std::string& plist)
{
    // Checked first (silently) so a missing list is reported once.
    if (!FileUtils::getInstance()->isFileExist(plist)) {
        log("-----no property list %s-----", plist.c_str());
        return ValueMap();
    }
    ValueMap dictionary = FileUtils::getInstance()->getValueMapFromFile(plist);
    if (dictionary.empty())
        log("-----property list %s is empty or malformed-----", plist.c_str());
    return dictionary;
}

const Value& valueAt(const ValueMap& map, const char* key)
{
    // One static null value serves all misses, so that reference stays valid; a hit refers into
    // the caller's map.
    static const Value none;
    auto it = map.find(key);
    return it == map.end() ? none : it->second;
}

} // namespace cocos2d
