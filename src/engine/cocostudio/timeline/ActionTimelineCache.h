#pragma once

#include <string>

#include <rapidjson/document.h>

#include "engine/base/Map.h"
#include "engine/cocostudio/timeline/ActionTimeline.h"

namespace cocostudio {
namespace timeline {

// Loads timeline actions from node-tree documents (the "timeline" object of
// {"version", "node", "timeline"}; see the README) and keeps each under its
// file name. The load functions hand out the cached action itself, the
// create functions a fresh clone of it to run. The flat-buffer names read
// the same JSON document.
class ActionTimelineCache
{
public:
    static ActionTimelineCache* getInstance();
    static void destroyInstance();
    // A clone of the cached action of `fileName` (loaded on first use), or null.
    static ActionTimeline* createAction(const std::string& fileName);

    ActionTimelineCache();
    ~ActionTimelineCache();

    // Empties the cache.
    void purge();
    void init();
    void removeAction(const std::string& fileName);

    ActionTimeline* createActionFromJson(const std::string& fileName);
    ActionTimeline* createActionWithFlatBuffersFile(const std::string& fileName);
    ActionTimeline* createActionWithFlatBuffersForSimulator(const std::string& fileName);

    // The cached action of `fileName`, read from the file on first use; null
    // when the file is missing or not a document.
    ActionTimeline* loadAnimationActionWithFile(const std::string& fileName);
    ActionTimeline* loadAnimationActionWithFlatBuffersFile(const std::string& fileName);
    // Reads `content` (a whole document) and caches the action under
    // `fileName`; a cached action of that name is returned as it is.
    ActionTimeline* loadAnimationActionWithContent(const std::string& fileName, const std::string& content);

    // A new action (autoreleased) from a parsed "timeline" object, not
    // cached; null when `timeline` is not an object. Bad parts are skipped
    // with a log line.
    static ActionTimeline* createActionFromTimelineObject(const rapidjson::Value& timeline);

private:
    cocos2d::Map<std::string, ActionTimeline*> _actions;
};

} // namespace timeline
} // namespace cocostudio
