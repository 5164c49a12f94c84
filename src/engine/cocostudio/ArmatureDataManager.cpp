/*
 * Loads armature description files in two stages. The read stage parses the JSON, resolves the
 * names in it and checks that the named files exist, writing only to the ArmatureFile it is given,
 * so it can run on a pool thread. The commit stage runs on the main thread: it builds all records
 * into local lists, checks the trees they would make together with the armatures already held,
 * loads the images, and only then registers anything. Asynchronous loads form a batch through two
 * shared counters, and each successful load reports the batch's progress to its listener.
 */
#include "engine/cocostudio/ArmatureDataManager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <unordered_set>

#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/2d/Director.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "rapidjson/document.h"

using namespace cocos2d;

namespace cocostudio {

namespace {

// Runs `forget` when the last holder goes without having cleared it: the
// pool destroys an undelivered callback, on the main thread.
struct DroppedLoad
{
    // The delivery empties this before it finishes the load, so one load is counted as done once,
    // either there or in the destructor.
    std::function<void()> forget;
    ~DroppedLoad()
    {
        if (forget)
            forget();
    }
};

} // namespace

// A data file on its way in: read and checked (any thread), then built and
// added (main thread).
struct ArmatureFile
{
    // The path as the caller gave it; log lines use it, and the records are remembered under it
    // for later removal.
    std::string path;
    // Directory of the file as found on disk; relative names inside the file start here.
    std::string folder;
    // Kept after reading because the records are built from it only in commit.
    rapidjson::Document document;
    std::vector<std::pair<std::string, std::string>> sheets; // plist, image
    std::vector<std::string> images;
    // A sheet named by the caller, to be set before readFile, which appends it to `sheets`. These
    // paths are used as given and not resolved against `folder`.
    std::string extraPlist, extraImage;
    // Turns true only as the last step of readFile; commit refuses the file otherwise.
    bool ok = false;
};

namespace {

ArmatureDataManager* s_armatureDataManager = nullptr;

// What one armature may build, nested armatures included: as deep and as
// large as the other readers' node trees.
constexpr int kMaxLevels = 64;
// Also bounds the bones of a single armature. Node counts are clamped to one above this, which is
// enough to show the limit was passed and keeps the sums small.
constexpr int kMaxNodes = 4096;
// Whole numbers beyond this are refused: frame arithmetic stays within int.
constexpr double kMaxInteger = 1e9;

// Reads typed values from records. A value of the wrong type keeps its
// description as the fault and the record is refused; absent keys take
// their defaults.
struct RecordReader
{
    std::string fault;

    bool ok() const { return fault.empty(); }

    // Returns false in every case, so a builder can record a fault and leave in one statement.
    bool fail(const std::string& why)
    {
        // The first fault is kept. A name of the wrong type thus stays reported as such, even
        // though the empty text it yields then fails the builder's "has no name" test as well.
        if (fault.empty())
            fault = why;
        return false;
    }

    // `object` must be a JSON object, since FindMember requires one; this is why each caller tests
    // IsObject on an entry before reading from it.
    static const rapidjson::Value* member(const rapidjson::Value& object, const char* key)
    {
        auto it = object.FindMember(key);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }

    float number(const rapidjson::Value& object, const char* key, float fallback)
    {
        const rapidjson::Value* value = member(object, key);
        if (!value)
            return fallback;
        // The range is tested as double before the cast: 1e39 is a valid JSON number but exceeds
        // the largest float, about 3.4e38. An explicit null is a present value of the wrong type,
        // so it is a fault and not a default.
        if (!value->IsNumber() || std::fabs(value->GetDouble()) > std::numeric_limits<float>::max()) {
            fail(std::string("\"") + key + "\" is not a number");
            return fallback;
        }
        return static_cast<float>(value->GetDouble());
    }

    // Accepts fractions and cuts them toward zero, so 2.9 gives 2 and -2.9 gives -2.
    int integer(const rapidjson::Value& object, const char* key, int fallback)
    {
        const rapidjson::Value* value = member(object, key);
        if (!value)
            return fallback;
        // Tested before the cast, which is undefined for a double outside int. With both ends at
        // 1e9, even the difference of two values is at most 2e9 and fits a 32-bit int.
        if (!value->IsNumber() || std::fabs(value->GetDouble()) > kMaxInteger) {
            fail(std::string("\"") + key + "\" is not a number up to 1e9");
            return fallback;
        }
        return static_cast<int>(value->GetDouble());
    }

    bool flag(const rapidjson::Value& object, const char* key, bool fallback)
    {
        const rapidjson::Value* value = member(object, key);
        if (!value)
            return fallback;
        // Only true and false count; the numbers 0 and 1 are refused.
        if (!value->IsBool()) {
            fail(std::string("\"") + key + "\" is not true or false");
            return fallback;
        }
        return value->GetBool();
    }

    // An absent key and an empty string give the same result, so callers that need a value test
    // for empty.
    std::string text(const rapidjson::Value& object, const char* key)
    {
        const rapidjson::Value* value = member(object, key);
        if (!value)
            return std::string();
        if (!value->IsString()) {
            fail(std::string("\"") + key + "\" is not a string");
            return std::string();
        }
        return std::string(value->GetString(), value->GetStringLength());
    }

    // The array under `key`; null when absent or of another type (a fault).
    const rapidjson::Value* array(const rapidjson::Value& object, const char* key)
    {
        const rapidjson::Value* value = member(object, key);
        if (value && !value->IsArray()) {
            fail(std::string("\"") + key + "\" is not a list");
            return nullptr;
        }
        // Null without a fault means the key is absent. Callers tell that apart from a wrong type
        // by asking ok() afterwards.
        return value;
    }
};

// Faults are left in `reader`; the caller has to check ok() before it keeps the pose.
void readPose(RecordReader& reader, const rapidjson::Value& json, BaseData& pose)
{
    pose.x = reader.number(json, "x", 0);
    pose.y = reader.number(json, "y", 0);
    // Serves as the default of both skews, so a plain rotation turns both axes alike. With
    // rotation 30 and skewY 10, skewX becomes 30 and skewY 10.
    const float rotation = reader.number(json, "rotation", 0);
    pose.skewX = reader.number(json, "skewX", rotation);
    pose.skewY = reader.number(json, "skewY", rotation);
    pose.scaleX = reader.number(json, "scaleX", 1);
    pose.scaleY = reader.number(json, "scaleY", 1);
    pose.zOrder = reader.integer(json, "z", 0);
    // The color flag is set only when the key is present, so a pose without one keeps the default.
    // Channels left out of a given color are 255.
    if (const rapidjson::Value* color = RecordReader::member(json, "color")) {
        if (!color->IsObject()) {
            reader.fail("\"color\" is not an object");
            return;
        }
        pose.isUseColorInfo = true;
        pose.r = reader.integer(*color, "r", 255);
        pose.g = reader.integer(*color, "g", 255);
        pose.b = reader.integer(*color, "b", 255);
        pose.a = reader.integer(*color, "a", 255);
    }
}

std::string resolved(const std::string& folder, const std::string& name)
{
    // An empty name stays empty rather than turning into the folder's own path, so the check for
    // missing files can still refuse it.
    if (name.empty() || name[0] == '/')
        return name;
    // The folder is empty when the path has no directory part. Otherwise "data" and "hero.png"
    // give "data/hero.png".
    return folder.empty() ? name : folder + "/" + name;
}

// Reads and checks a file; logs and leaves `ok` false when it is refused.
void readFile(ArmatureFile& file)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string full = files->fullPathForFilename(file.path);
    // Taken from the resolved path, so that names are looked up beside the file actually found,
    // whichever search path it came from.
    file.folder = std::filesystem::path(full.empty() ? file.path : full).parent_path().string();
    // A path that could not be resolved yields empty content and takes the same refusal as an
    // unreadable or empty file.
    const std::string content = full.empty() ? std::string() : files->getStringFromFile(full);
    if (content.empty()) {
        log("Armature data: cannot read %s", file.path.c_str());
        return;
    }
    // The root has to be an object because the reads below look up members in it.
    if (parseJson(file.document, content).IsError() || !file.document.IsObject()) {
        log("Armature data: %s is not an armature file", file.path.c_str());
        return;
    }
    RecordReader reader;
    if (const rapidjson::Value* images = reader.array(file.document, "images"))
        for (const auto& image : images->GetArray()) {
            // Leaving the loop is enough here: the fault stays in the reader and is logged once
            // both lists have been read.
            if (!image.IsString()) {
                reader.fail("an image is not a string");
                break;
            }
            file.images.push_back(resolved(file.folder, image.GetString()));
        }
    if (const rapidjson::Value* plists = reader.array(file.document, "plists"))
        for (const auto& sheet : plists->GetArray()) {
            if (!sheet.IsObject()) {
                reader.fail("a plist entry is not an object");
                break;
            }
            // Both names are required. A missing one comes back empty, passes through resolved
            // unchanged and is refused with the missing files below.
            file.sheets.emplace_back(resolved(file.folder, reader.text(sheet, "plist")),
                                     resolved(file.folder, reader.text(sheet, "image")));
        }
    if (!reader.ok()) {
        log("Armature data: %s holds a malformed record: %s", file.path.c_str(), reader.fault.c_str());
        return;
    }
    // Comes after the file's own sheets, so commit adds it last. Without a plist, an extra image
    // is ignored.
    if (!file.extraPlist.empty())
        file.sheets.emplace_back(file.extraPlist, file.extraImage);
    // Gathers every file that commit will open, so a missing one is found here, before anything
    // has been registered.
    std::vector<std::string> needed = file.images;
    for (const auto& sheet : file.sheets) {
        needed.push_back(sheet.first);
        needed.push_back(sheet.second);
    }
    for (const std::string& name : needed)
        if (name.empty() || !files->isFileExist(name)) {
            log("Armature data: %s names a missing file %s", file.path.c_str(), name.c_str());
            return;
        }
    file.ok = true;
}

// Appends to `out` only when the whole armature has been read without a fault.
bool buildArmature(RecordReader& reader, const rapidjson::Value& json, Vector<ArmatureData*>& out)
{
    auto* armature = ArmatureData::create();
    armature->name = reader.text(json, "name");
    armature->dataVersion = reader.number(json, "version", 1);
    if (armature->name.empty())
        return reader.fail("an armature has no name");
    const std::string& owner = armature->name;
    if (const rapidjson::Value* bones = reader.array(json, "bones")) {
        // Tested before any bone is created, so an oversized list costs no building.
        if (bones->Size() > static_cast<rapidjson::SizeType>(kMaxNodes))
            return reader.fail("armature " + owner + " has more than 4096 bones");
        for (const auto& boneJson : bones->GetArray()) {
            if (!boneJson.IsObject())
                return reader.fail("a bone of " + owner + " is not an object");
            auto* bone = BoneData::create();
            bone->name = reader.text(boneJson, "name");
            bone->parentName = reader.text(boneJson, "parent");
            if (bone->name.empty())
                return reader.fail("a bone of " + owner + " has no name");
            // Bones are looked up by name, for parents as well, so a name has to be unique within
            // its armature.
            if (armature->getBoneData(bone->name))
                return reader.fail("armature " + owner + " names bone " + bone->name + " twice");
            // Catches only the shortest cycle. Longer ones, such as two bones that name each
            // other, are found by measure.
            if (bone->parentName == bone->name)
                return reader.fail("bone " + bone->name + " of " + owner + " is its own parent");
            readPose(reader, boneJson, *bone);
            if (const rapidjson::Value* displays = reader.array(boneJson, "displays"))
                for (const auto& displayJson : displays->GetArray()) {
                    if (!displayJson.IsObject())
                        return reader.fail("a display of bone " + bone->name + " is not an object");
                    const std::string type = reader.text(displayJson, "type");
                    // Any other type, an absent one included, makes a sprite display. The casts
                    // give the branches of the conditional a common type.
                    DisplayData* display = type == "armature"   ? static_cast<DisplayData*>(ArmatureDisplayData::create())
                                           : type == "particle" ? static_cast<DisplayData*>(ParticleDisplayData::create())
                                                                : SpriteDisplayData::create();
                    display->displayName = reader.text(displayJson, "name");
                    // Only sprite displays carry a skin pose; pose keys on the other kinds are not
                    // read.
                    if (auto* sprite = dynamic_cast<SpriteDisplayData*>(display))
                        readPose(reader, displayJson, sprite->skinData);
                    bone->addDisplayData(display);
                }
            // Wrong types in the pose or the displays are noted only in the reader, so this one
            // test covers them before the bone is added.
            if (!reader.ok())
                return false;
            armature->addBoneData(bone);
        }
    }
    // Needed apart from the loop: when "bones" is not a list, the loop is skipped and only the
    // reader knows.
    if (!reader.ok())
        return false;
    // Done after all bones are in, because a bone may be listed before its parent. An empty parent
    // name means the bone hangs from the armature itself.
    for (const std::string& name : armature->boneOrder) {
        const std::string& parent = armature->getBoneData(name)->parentName;
        if (!parent.empty() && !armature->getBoneData(parent))
            return reader.fail("bone " + name + " of " + owner + " names a missing parent " + parent);
    }
    out.pushBack(armature);
    return true;
}

bool buildAnimation(RecordReader& reader, const rapidjson::Value& json, Vector<AnimationData*>& out)
{
    auto* animation = AnimationData::create();
    animation->name = reader.text(json, "name");
    if (animation->name.empty())
        return reader.fail("an animation has no name");
    if (const rapidjson::Value* movements = reader.array(json, "movements")) {
        for (const auto& movementJson : movements->GetArray()) {
            if (!movementJson.IsObject())
                return reader.fail("a movement of " + animation->name + " is not an object");
            auto* movement = MovementData::create();
            movement->name = reader.text(movementJson, "name");
            movement->duration = reader.integer(movementJson, "duration", 0);
            movement->durationTo = reader.integer(movementJson, "durationTo", 0);
            movement->durationTween = reader.integer(movementJson, "durationTween", 0);
            movement->loop = reader.flag(movementJson, "loop", true);
            // This value is also the default for each frame of the movement that names no easing
            // of its own.
            movement->tweenEasing = reader.integer(movementJson, "easing", Linear);
            movement->scale = reader.number(movementJson, "scale", 1);
            // Tested before the range checks, so a value of the wrong type is reported as that and
            // not judged by its default.
            if (!reader.ok())
                return false;
            if (movement->name.empty())
                return reader.fail("a movement of " + animation->name + " has no name");
            if (movement->duration < 0)
                return reader.fail("movement " + movement->name + " has a negative duration");
            // A movement's scale is its speed: time never runs back.
            if (movement->scale < 0)
                return reader.fail("movement " + movement->name + " has a negative scale");
            if (const rapidjson::Value* bones = reader.array(movementJson, "bones"))
                for (const auto& boneJson : bones->GetArray()) {
                    if (!boneJson.IsObject())
                        return reader.fail("a bone of movement " + movement->name + " is not an object");
                    auto* bone = MovementBoneData::create();
                    bone->name = reader.text(boneJson, "name");
                    bone->delay = reader.number(boneJson, "delay", 0);
                    bone->scale = reader.number(boneJson, "scale", 1);
                    // Every bone gets the length of the whole movement, however early its last key
                    // frame lies.
                    bone->duration = static_cast<float>(movement->duration);
                    if (const rapidjson::Value* frames = reader.array(boneJson, "frames"))
                        for (const auto& frameJson : frames->GetArray()) {
                            if (!frameJson.IsObject())
                                return reader.fail("a frame of movement " + movement->name + " is not an object");
                            auto* frame = FrameData::create();
                            readPose(reader, frameJson, *frame);
                            frame->frameID = reader.integer(frameJson, "frame", 0);
                            frame->isTween = reader.flag(frameJson, "tween", true);
                            frame->tweenEasing = reader.integer(frameJson, "easing", movement->tweenEasing);
                            frame->displayIndex = reader.integer(frameJson, "display", 0);
                            frame->strEvent = reader.text(frameJson, "event");
                            frame->strMovement = reader.text(frameJson, "movement");
                            frame->strSound = reader.text(frameJson, "sound");
                            if (!reader.ok())
                                return false;
                            // Each frame closes the one before it. Equal frame numbers are allowed
                            // and give a duration of 0; a smaller number is refused, so durations
                            // are not negative.
                            if (!bone->frameList.empty()) {
                                FrameData* previous = bone->frameList.back();
                                if (frame->frameID < previous->frameID)
                                    return reader.fail("the frames of movement " + movement->name +
                                                       " go backwards");
                                // Keys at 0, 10 and 25 give durations of 10 and 15. The last key
                                // has no successor, so no duration is set for it here.
                                previous->duration = frame->frameID - previous->frameID;
                            }
                            bone->addFrameData(frame);
                        }
                    // Picks up faults in the bone's name, delay and scale, which nothing has
                    // tested yet when the bone has no frames.
                    if (!reader.ok())
                        return false;
                    movement->addMovementBoneData(bone);
                }
            if (!reader.ok())
                return false;
            animation->addMovement(movement);
        }
    }
    if (!reader.ok())
        return false;
    out.pushBack(animation);
    return true;
}

bool buildTexture(RecordReader& reader, const rapidjson::Value& json, Vector<TextureData*>& out)
{
    auto* texture = TextureData::create();
    texture->name = reader.text(json, "name");
    texture->width = reader.number(json, "width", 0);
    texture->height = reader.number(json, "height", 0);
    // The pivot defaults to 0.5 on both axes, the middle if taken as a fraction of the size.
    texture->pivotX = reader.number(json, "pivotX", 0.5f);
    texture->pivotY = reader.number(json, "pivotY", 0.5f);
    if (!reader.ok())
        return false;
    if (texture->name.empty())
        return reader.fail("a texture has no name");
    if (const rapidjson::Value* contours = reader.array(json, "contours"))
        for (const auto& contourJson : contours->GetArray()) {
            if (!contourJson.IsArray())
                return reader.fail("a contour of " + texture->name + " is not a list");
            auto* contour = ContourData::create();
            for (const auto& vertex : contourJson.GetArray()) {
                if (!vertex.IsObject())
                    return reader.fail("a vertex of " + texture->name + " is not an object");
                const float x = reader.number(vertex, "x", 0);
                const float y = reader.number(vertex, "y", 0);
                contour->addVertex(Vec2(x, y));
            }
            texture->addContourData(contour);
        }
    // Vertex coordinates are not tested one by one; a bad one reads as 0 and the whole texture is
    // refused here.
    if (!reader.ok())
        return false;
    out.pushBack(texture);
    return true;
}

// Runs `build` on each entry of the list under `key` and stops at the first failure. Entries built
// before it remain in `out`, so the caller must discard the list when this returns false.
template <class T>
bool buildAll(RecordReader& reader, const rapidjson::Value& document, const char* key,
              bool (*build)(RecordReader&, const rapidjson::Value&, Vector<T*>&), Vector<T*>& out)
{
    const rapidjson::Value* items = reader.array(document, key);
    // An absent list is a success with nothing added; a value of the wrong type has left a fault,
    // so ok() gives the right answer for both.
    if (!items)
        return reader.ok();
    for (const auto& item : items->GetArray()) {
        if (!item.IsObject())
            return reader.fail(std::string("an entry of \"") + key + "\" is not an object");
        if (!build(reader, item, out))
            return false;
    }
    return true;
}

// What Armature::create builds for one armature, nested armatures aside.
struct ArmatureShape
{
    int ownNodes = 1;  // the armature, its bones and their other displays
    int ownLevels = 1; // its tree's depth without the nested armatures
    // Nested armature displays: the level of the bone holding one, and its name.
    std::vector<std::pair<int, std::string>> nested;
};

// Measures `armature`; false, with `fault`, when its bones' parents form a
// cycle.
bool measure(const ArmatureData& armature, ArmatureShape& shape, std::string& fault)
{
    // Depth of each bone below the armature; -1 while on the walk in progress.
    std::unordered_map<std::string, int> depths;
    // Points at names held by the armature's own data, which does not change while it is measured.
    std::vector<const std::string*> walk;
    // Climbs from each bone to a bone of known depth or to the top, then numbers the climbed bones
    // on the way back, so each bone is climbed once. For a chain a, b, c with c listed first, the
    // walk is c, b, a, and the depths become a 1, b 2, c 3.
    for (const std::string& name : armature.boneOrder) {
        walk.clear();
        int depth = 0;
        for (const std::string* current = &name; !current->empty();) {
            auto known = depths.find(*current);
            if (known != depths.end()) {
                // A negative depth belongs to a bone of the current climb, so reaching it again
                // means the parents loop. Without this test the climb would not end.
                if (known->second < 0) {
                    fault = "the bones of " + armature.name + " form a cycle through " + *current;
                    return false;
                }
                depth = known->second;
                break;
            }
            BoneData* bone = armature.boneDataDic.at(*current);
            if (!bone)
                break; // a missing parent: the bone hangs from the armature
            depths[*current] = -1;
            walk.push_back(current);
            current = &bone->parentName;
        }
        // Goes from the topmost bone down, as each depth is one more than its parent's.
        for (auto it = walk.rbegin(); it != walk.rend(); ++it)
            depths[**it] = ++depth;
    }
    for (const std::string& name : armature.boneOrder) {
        BoneData* bone = armature.boneDataDic.at(name);
        // The armature itself is level 1, so a bone directly below it is at level 2.
        const int level = 1 + depths[name];
        // Held at 4097 at most, which is already over the limit.
        shape.ownNodes = std::min(shape.ownNodes + 1, kMaxNodes + 1);
        shape.ownLevels = std::max(shape.ownLevels, level);
        for (DisplayData* display : bone->displayDataList) {
            // A named nested armature is measured on its own and added by checkTrees. One without
            // a name counts as a plain display: one node, one level below its bone.
            if (display->displayType == CS_DISPLAY_ARMATURE && !display->displayName.empty()) {
                shape.nested.emplace_back(level, display->displayName);
            } else {
                shape.ownNodes = std::min(shape.ownNodes + 1, kMaxNodes + 1);
                // An armature with one bone and one sprite therefore has 3 nodes and 3 levels.
                shape.ownLevels = std::max(shape.ownLevels, level + 1);
            }
        }
    }
    return true;
}

// Checks that every armature of `added`, and every armature already held
// that nests one of them, builds a tree within the bounds and never nests
// itself. Returns the first fault, empty when all is well.
std::string checkTrees(const Map<std::string, ArmatureData*>& held, const Vector<ArmatureData*>& added)
{
    // The state after a successful commit: a new armature replaces a held one of the same name, so
    // nesting is judged against the new data.
    std::unordered_map<std::string, ArmatureData*> all;
    for (const auto& entry : held)
        all[entry.first] = entry.second;
    std::unordered_set<std::string> fresh;
    for (ArmatureData* data : added) {
        all[data->name] = data;
        fresh.insert(data->name);
    }
    struct Extent
    {
        ArmatureShape shape;
        // The nested armature to visit next. It lets the walk return to this entry after a child
        // and carry on from there.
        size_t next = 0;
        int state = 0; // 0 unseen, 1 on the walk, 2 measured
        int nodes = 0, levels = 0;
        bool touched = false; // new, or nests a new armature
        std::string fault;
    };
    std::unordered_map<std::string, Extent> extents; // references stay valid as it grows
    // An explicit stack, so a long chain of nested armatures uses no call depth. Each entry is
    // finished after those it nests.
    std::vector<std::pair<const std::string*, Extent*>> walk;
    // Keeps the address of `name`, so it has to be given a key of `all`, which no longer changes.
    auto open = [&](const std::string& name) {
        Extent& extent = extents[name];
        extent.state = 1;
        extent.touched = fresh.count(name) != 0;
        // The result can be ignored because the fault is kept in the extent. After a bone cycle
        // the shape has no nested entries, so the walk goes no deeper there.
        measure(*all[name], extent.shape, extent.fault);
        walk.emplace_back(&name, &extent);
    };
    for (const auto& entry : all) {
        // Armatures already reached through another one are measured once and skipped here.
        if (extents[entry.first].state != 0)
            continue;
        open(entry.first);
        while (!walk.empty()) {
            const std::string& name = *walk.back().first;
            Extent& extent = *walk.back().second;
            if (extent.next < extent.shape.nested.size()) {
                const std::string& child = extent.shape.nested[extent.next++].second;
                auto found = all.find(child);
                if (found == all.end())
                    continue; // not loaded: Armature::create leaves that display empty
                // State 1 means the child is still open further up the walk, so it nests itself,
                // directly or through others. The fault is only noted here, since whether it
                // matters depends on `touched`, which is settled later.
                Extent& nested = extents[child];
                if (nested.state == 1 && extent.fault.empty())
                    extent.fault = "armature " + child + " nests itself";
                else if (nested.state == 0)
                    open(found->first);
                continue;
            }
            extent.nodes = extent.shape.ownNodes;
            extent.levels = extent.shape.ownLevels;
            for (const auto& [level, child] : extent.shape.nested) {
                auto found = extents.find(child);
                // Leaves out armatures that are not loaded and those still open because of a
                // cycle; neither has totals to add.
                if (found == extents.end() || found->second.state != 2)
                    continue;
                const Extent& nested = found->second;
                // Counted once per display, since each display builds its own copy. An armature of
                // 3 own nodes that nests one of 1000 nodes twice comes to 2003.
                extent.nodes = std::min(extent.nodes + nested.nodes, kMaxNodes + 1);
                // The nested tree begins one level below its bone: a bone at level 2 holding a
                // tree of 3 levels reaches level 5.
                extent.levels = std::max(extent.levels, level + nested.levels);
                extent.touched = extent.touched || nested.touched;
                // A child's fault passes up to all that nest it, so a new armature is refused for
                // what lies deep inside it.
                if (extent.fault.empty())
                    extent.fault = nested.fault;
            }
            // Both limits are inclusive: exactly 64 levels and exactly 4096 nodes pass.
            if (extent.fault.empty() && extent.levels > kMaxLevels)
                extent.fault = "armature " + name + " builds a tree deeper than 64 levels";
            if (extent.fault.empty() && extent.nodes > kMaxNodes)
                extent.fault = "armature " + name + " builds more than 4096 nodes";
            extent.state = 2;
            walk.pop_back();
            // A fault in a held armature that is neither replaced nor nests a new one does not
            // refuse this file.
            if (extent.touched && !extent.fault.empty())
                return extent.fault;
        }
    }
    return std::string();
}

} // namespace

ArmatureDataManager* ArmatureDataManager::getInstance()
{
    if (!s_armatureDataManager)
        s_armatureDataManager = new ArmatureDataManager();
    return s_armatureDataManager;
}

void ArmatureDataManager::destroyInstance()
{
    if (s_armatureDataManager) {
        ArmatureDataManager* instance = s_armatureDataManager;
        // Cleared before the release, so that code running during the teardown cannot get the
        // dying instance from getInstance.
        s_armatureDataManager = nullptr;
        instance->release();
    }
}

// The flag is shared with the queued callbacks and outlives the manager. They test it before they
// use `this`.
ArmatureDataManager::ArmatureDataManager() : _alive(std::make_shared<bool>(true)) {}

ArmatureDataManager::~ArmatureDataManager()
{
    *_alive = false;
    // Gives back the reference finishAsyncLoad took for the listener it holds between two
    // deliveries.
    if (_asyncLastSucceeded.target)
        _asyncLastSucceeded.target->release();
    // After destroyInstance this may already point at a newer manager, hence the comparison.
    if (s_armatureDataManager == this)
        s_armatureDataManager = nullptr;
}

// Records added with an empty path are not remembered and so cannot be removed by file. The kinds
// are 'r' for armatures, 'n' for animations and 't' for textures.
void ArmatureDataManager::remember(const std::string& configFilePath, char kind, const std::string& id)
{
    if (!configFilePath.empty())
        _fileContents[configFilePath].emplace_back(kind, id);
}

void ArmatureDataManager::addArmatureData(const std::string& id, ArmatureData* data, const std::string& configFilePath)
{
    if (!data)
        return;
    _armatureDatas.insert(id, data);
    remember(configFilePath, 'r', id);
}

void ArmatureDataManager::addAnimationData(const std::string& id, AnimationData* data,
                                           const std::string& configFilePath)
{
    if (!data)
        return;
    _animationDatas.insert(id, data);
    remember(configFilePath, 'n', id);
}

void ArmatureDataManager::addTextureData(const std::string& id, TextureData* data, const std::string& configFilePath)
{
    if (!data)
        return;
    _textureDatas.insert(id, data);
    remember(configFilePath, 't', id);
}

// Each refusal comes before the first registration, so a refused file adds no records and no
// sprite frames. Images loaded before a later one fails may still be in the texture cache.
bool ArmatureDataManager::commit(ArmatureFile& file)
{
    if (!file.ok)
        return false;
    // These lists hold the new records until the manager takes them; on an early return they go
    // with the function.
    Vector<ArmatureData*> armatures;
    Vector<AnimationData*> animations;
    Vector<TextureData*> textures;
    RecordReader reader;
    if (!buildAll(reader, file.document, "armatures", buildArmature, armatures) ||
        !buildAll(reader, file.document, "animations", buildAnimation, animations) ||
        !buildAll(reader, file.document, "textures", buildTexture, textures)) {
        log("Armature data: %s holds a malformed record: %s", file.path.c_str(), reader.fault.c_str());
        return false;
    }
    const std::string treeFault = checkTrees(_armatureDatas, armatures);
    if (!treeFault.empty()) {
        log("Armature data: %s is refused: %s", file.path.c_str(), treeFault.c_str());
        return false;
    }
    // All images are loaded before any frame is made, so one unreadable image refuses the file
    // while nothing is registered yet.
    std::vector<std::pair<std::string, Texture2D*>> loaded;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    for (const std::string& image : file.images) {
        Texture2D* texture = cache->addImage(image);
        if (!texture) {
            log("Armature data: %s names an unreadable image %s", file.path.c_str(), image.c_str());
            return false;
        }
        // The frame is named by the file name alone: "data/hero.png" becomes "hero.png". Images of
        // the same name in different folders share that one key.
        loaded.emplace_back(std::filesystem::path(image).filename().string(), texture);
    }
    // Each image becomes a sprite frame that covers its whole texture.
    for (const auto& [name, texture] : loaded)
        SpriteFrameCache::getInstance()->addSpriteFrame(
            SpriteFrame::createWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize())), name);
    for (const auto& sheet : file.sheets)
        addSpriteFrameFromFile(sheet.first, sheet.second, file.path);
    for (ArmatureData* data : armatures)
        addArmatureData(data->name, data, file.path);
    for (AnimationData* data : animations)
        addAnimationData(data->name, data, file.path);
    for (TextureData* data : textures)
        addTextureData(data->name, data, file.path);
    return true;
}

bool ArmatureDataManager::addArmatureFileInfo(const std::string& configFilePath)
{
    ArmatureFile file;
    file.path = configFilePath;
    readFile(file);
    return commit(file);
}

bool ArmatureDataManager::addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                                              const std::string& configFilePath)
{
    ArmatureFile file;
    file.path = configFilePath;
    // The sheet has to be set before readFile, which checks it along with the files the
    // description names.
    file.extraPlist = plistPath;
    file.extraImage = imagePath;
    readFile(file);
    return commit(file);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& configFilePath, Ref* target,
                                                   SEL_SCHEDULE selector)
{
    // Empty sheet names make readFile leave out the extra sheet.
    addArmatureFileInfoAsync("", "", configFilePath, target, selector);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                                   const std::string& configFilePath, Ref* target,
                                                   SEL_SCHEDULE selector)
{
    // Shared by the pool task, which fills it, and the delivery, which runs afterwards and commits
    // it.
    auto file = std::make_shared<ArmatureFile>();
    file->path = configFilePath;
    file->extraPlist = plistPath;
    file->extraImage = imagePath;
    // Keeps the target alive through both reports; the delivery releases it as its last step.
    if (target)
        target->retain();
    const ProgressListener listener{target, selector};
    std::shared_ptr<bool> alive = _alive;
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    // Queued rather than called here, so the listener hears 0 only after this function has
    // returned.
    scheduler->performFunctionInCocosThread([alive, listener] {
        if (*alive)
            listener.report(0);
    });
    // A delivery dropped when the director goes still ends the load, or the
    // batch would wait for it for the rest of the run.
    auto dropped = std::make_shared<DroppedLoad>();
    // Counts the load as done without reporting it. When it was the last one open, both counters
    // return to 0 and the next load starts a new batch.
    dropped->forget = [this, alive] {
        if (*alive && ++_asyncDone >= _asyncTotal)
            _asyncDone = _asyncTotal = 0;
    };
    AsyncTaskPool::getInstance()->enqueue(
        AsyncTaskPool::TaskType::TASK_IO,
        [this, alive, file, listener, dropped](void*) {
            // From here finishAsyncLoad does the counting; left in place, this would count the
            // load a second time when the callback is destroyed.
            dropped->forget = nullptr;
            if (*alive)
                finishAsyncLoad(*file, listener);
            if (listener.target)
                listener.target->release();
        },
        nullptr, [file] { readFile(*file); });
    // Counted after the enqueue, which frees the deliveries dropped before:
    // they end their batch first. The delivery comes in a later frame.
    ++_asyncTotal;
}

void ArmatureDataManager::finishAsyncLoad(ArmatureFile& file, const ProgressListener& listener)
{
    ++_asyncDone;
    const bool batchEnds = _asyncDone >= _asyncTotal;
    // Has to be computed before the counters are reset. In a batch of four the deliveries give
    // 0.25, 0.5, 0.75 and 1; loads added meanwhile raise the total, so the value can also drop.
    const float percent = static_cast<float>(_asyncDone) / static_cast<float>(_asyncTotal);
    if (batchEnds)
        _asyncDone = _asyncTotal = 0; // first: a report may start the next batch
    const bool committed = commit(file);
    // The latest load that succeeded is held until a later one succeeds or the batch ends.
    ProgressListener letGo;
    // Takes the held listener out, to be released below or told of the end. A refused file in
    // mid-batch leaves it in place and reports nothing.
    if (committed || batchEnds)
        std::swap(letGo, _asyncLastSucceeded);
    // The last load of a batch reports 1 itself, so nothing needs holding. Otherwise the target
    // needs a reference of its own, as the delivery drops the one it has. If A succeeds and B, the
    // last of two, is refused, A hears 0.5 and then 1.
    if (committed && !batchEnds) {
        if (listener.target)
            listener.target->retain();
        _asyncLastSucceeded = listener;
    }
    // Nothing of this manager is touched after a report: a handler may destroy it.
    if (committed)
        listener.report(percent);
    else if (batchEnds)
        // A refused file ends the batch: the load that succeeded last hears
        // the end in its place, or a screen waiting for 1 would wait forever.
        letGo.report(1.0f);
    // After the report, so the target lives through the call.
    if (letGo.target)
        letGo.target->release();
}

// Removes the records remembered for the file; a path with none is ignored. Its sheets and images
// are not in that list.
void ArmatureDataManager::removeArmatureFileInfo(const std::string& configFilePath)
{
    auto it = _fileContents.find(configFilePath);
    if (it == _fileContents.end())
        return;
    for (const auto& [kind, id] : it->second) {
        if (kind == 'r')
            removeArmatureData(id);
        else if (kind == 'n')
            removeAnimationData(id);
        else
            removeTextureData(id);
    }
    _fileContents.erase(it);
}

// The frames go straight to the shared cache and are not remembered under the file's path.
void ArmatureDataManager::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                                 const std::string& configFilePath)
{
    (void)configFilePath;
    // Without an image, the cache finds the texture through the plist itself; otherwise the given
    // image is used.
    if (imagePath.empty())
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath);
    else
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath, imagePath);
}

} // namespace cocostudio
