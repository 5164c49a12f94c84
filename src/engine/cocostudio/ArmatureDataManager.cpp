#include "engine/cocostudio/ArmatureDataManager.h"

#include <filesystem>

#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/AsyncTaskPool.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "rapidjson/document.h"

using namespace cocos2d;

namespace cocostudio {

// A data file on its way in: read and checked (any thread), then built and
// added (main thread).
struct ArmatureFile
{
    std::string path;
    std::string folder;
    rapidjson::Document document;
    std::vector<std::pair<std::string, std::string>> sheets; // plist, image
    std::vector<std::string> images;
    std::string extraPlist, extraImage;
    bool ok = false;
};

namespace {

ArmatureDataManager* s_instance = nullptr;

float number(const rapidjson::Value& object, const char* key, float fallback)
{
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetFloat() : fallback;
}

int integer(const rapidjson::Value& object, const char* key, int fallback)
{
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsNumber() ? static_cast<int>(it->value.GetDouble()) : fallback;
}

bool flag(const rapidjson::Value& object, const char* key, bool fallback)
{
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : fallback;
}

std::string text(const rapidjson::Value& object, const char* key)
{
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}

const rapidjson::Value* array(const rapidjson::Value& object, const char* key)
{
    auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

void readPose(const rapidjson::Value& json, BaseData& pose)
{
    pose.x = number(json, "x", 0);
    pose.y = number(json, "y", 0);
    const float rotation = number(json, "rotation", 0);
    pose.skewX = number(json, "skewX", rotation);
    pose.skewY = number(json, "skewY", rotation);
    pose.scaleX = number(json, "scaleX", 1);
    pose.scaleY = number(json, "scaleY", 1);
    pose.zOrder = integer(json, "z", 0);
    auto color = json.FindMember("color");
    if (color != json.MemberEnd() && color->value.IsObject()) {
        pose.isUseColorInfo = true;
        pose.r = integer(color->value, "r", 255);
        pose.g = integer(color->value, "g", 255);
        pose.b = integer(color->value, "b", 255);
        pose.a = integer(color->value, "a", 255);
    }
}

std::string resolved(const std::string& folder, const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return name;
    return folder.empty() ? name : folder + "/" + name;
}

// Reads and checks a file; logs and leaves `ok` false when it is refused.
void readFile(ArmatureFile& file)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string full = files->fullPathForFilename(file.path);
    file.folder = std::filesystem::path(full.empty() ? file.path : full).parent_path().string();
    const std::string content = full.empty() ? std::string() : files->getStringFromFile(full);
    if (content.empty()) {
        log("Armature data: cannot read %s", file.path.c_str());
        return;
    }
    file.document.Parse(content.c_str());
    if (file.document.HasParseError() || !file.document.IsObject()) {
        log("Armature data: %s is not an armature file", file.path.c_str());
        return;
    }
    if (const rapidjson::Value* images = array(file.document, "images"))
        for (const auto& image : images->GetArray())
            if (image.IsString())
                file.images.push_back(resolved(file.folder, image.GetString()));
    if (const rapidjson::Value* plists = array(file.document, "plists"))
        for (const auto& sheet : plists->GetArray())
            if (sheet.IsObject())
                file.sheets.emplace_back(resolved(file.folder, text(sheet, "plist")),
                                         resolved(file.folder, text(sheet, "image")));
    if (!file.extraPlist.empty())
        file.sheets.emplace_back(file.extraPlist, file.extraImage);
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

bool buildArmature(const rapidjson::Value& json, Vector<ArmatureData*>& out)
{
    auto* armature = ArmatureData::create();
    armature->name = text(json, "name");
    armature->dataVersion = number(json, "version", 1);
    if (armature->name.empty())
        return false;
    if (const rapidjson::Value* bones = array(json, "bones")) {
        for (const auto& boneJson : bones->GetArray()) {
            if (!boneJson.IsObject())
                return false;
            auto* bone = BoneData::create();
            bone->name = text(boneJson, "name");
            bone->parentName = text(boneJson, "parent");
            if (bone->name.empty())
                return false;
            readPose(boneJson, *bone);
            if (const rapidjson::Value* displays = array(boneJson, "displays"))
                for (const auto& displayJson : displays->GetArray()) {
                    if (!displayJson.IsObject())
                        return false;
                    const std::string type = text(displayJson, "type");
                    DisplayData* display = type == "armature"   ? static_cast<DisplayData*>(ArmatureDisplayData::create())
                                           : type == "particle" ? static_cast<DisplayData*>(ParticleDisplayData::create())
                                                                : SpriteDisplayData::create();
                    display->displayName = text(displayJson, "name");
                    if (auto* sprite = dynamic_cast<SpriteDisplayData*>(display))
                        readPose(displayJson, sprite->skinData);
                    bone->addDisplayData(display);
                }
            armature->addBoneData(bone);
        }
    }
    for (const std::string& name : armature->boneOrder) {
        const std::string& parent = armature->getBoneData(name)->parentName;
        if (!parent.empty() && !armature->getBoneData(parent))
            return false;
    }
    out.pushBack(armature);
    return true;
}

bool buildAnimation(const rapidjson::Value& json, Vector<AnimationData*>& out)
{
    auto* animation = AnimationData::create();
    animation->name = text(json, "name");
    if (animation->name.empty())
        return false;
    if (const rapidjson::Value* movements = array(json, "movements")) {
        for (const auto& movementJson : movements->GetArray()) {
            if (!movementJson.IsObject())
                return false;
            auto* movement = MovementData::create();
            movement->name = text(movementJson, "name");
            movement->duration = integer(movementJson, "duration", 0);
            movement->durationTo = integer(movementJson, "durationTo", 0);
            movement->durationTween = integer(movementJson, "durationTween", 0);
            movement->loop = flag(movementJson, "loop", true);
            movement->tweenEasing = integer(movementJson, "easing", Linear);
            movement->scale = number(movementJson, "scale", 1);
            if (movement->name.empty() || movement->duration < 0)
                return false;
            if (const rapidjson::Value* bones = array(movementJson, "bones"))
                for (const auto& boneJson : bones->GetArray()) {
                    if (!boneJson.IsObject())
                        return false;
                    auto* bone = MovementBoneData::create();
                    bone->name = text(boneJson, "name");
                    bone->delay = number(boneJson, "delay", 0);
                    bone->scale = number(boneJson, "scale", 1);
                    bone->duration = static_cast<float>(movement->duration);
                    if (const rapidjson::Value* frames = array(boneJson, "frames"))
                        for (const auto& frameJson : frames->GetArray()) {
                            if (!frameJson.IsObject())
                                return false;
                            auto* frame = FrameData::create();
                            readPose(frameJson, *frame);
                            frame->frameID = integer(frameJson, "frame", 0);
                            frame->isTween = flag(frameJson, "tween", true);
                            frame->tweenEasing = integer(frameJson, "easing", movement->tweenEasing);
                            frame->displayIndex = integer(frameJson, "display", 0);
                            frame->strEvent = text(frameJson, "event");
                            frame->strMovement = text(frameJson, "movement");
                            frame->strSound = text(frameJson, "sound");
                            if (!bone->frameList.empty()) {
                                FrameData* previous = bone->frameList.back();
                                if (frame->frameID < previous->frameID)
                                    return false;
                                previous->duration = frame->frameID - previous->frameID;
                            }
                            bone->addFrameData(frame);
                        }
                    movement->addMovementBoneData(bone);
                }
            animation->addMovement(movement);
        }
    }
    out.pushBack(animation);
    return true;
}

bool buildTexture(const rapidjson::Value& json, Vector<TextureData*>& out)
{
    auto* texture = TextureData::create();
    texture->name = text(json, "name");
    texture->width = number(json, "width", 0);
    texture->height = number(json, "height", 0);
    texture->pivotX = number(json, "pivotX", 0.5f);
    texture->pivotY = number(json, "pivotY", 0.5f);
    if (texture->name.empty())
        return false;
    if (const rapidjson::Value* contours = array(json, "contours"))
        for (const auto& contourJson : contours->GetArray()) {
            if (!contourJson.IsArray())
                return false;
            auto* contour = ContourData::create();
            for (const auto& vertex : contourJson.GetArray())
                if (vertex.IsObject())
                    contour->addVertex(Vec2(number(vertex, "x", 0), number(vertex, "y", 0)));
            texture->addContourData(contour);
        }
    out.pushBack(texture);
    return true;
}

template <class T>
bool buildAll(const rapidjson::Value& document, const char* key,
              bool (*build)(const rapidjson::Value&, Vector<T*>&), Vector<T*>& out)
{
    auto it = document.FindMember(key);
    if (it == document.MemberEnd())
        return true;
    if (!it->value.IsArray())
        return false;
    for (const auto& item : it->value.GetArray())
        if (!item.IsObject() || !build(item, out))
            return false;
    return true;
}

} // namespace

ArmatureDataManager* ArmatureDataManager::getInstance()
{
    if (!s_instance)
        s_instance = new ArmatureDataManager();
    return s_instance;
}

void ArmatureDataManager::destroyInstance()
{
    if (s_instance) {
        ArmatureDataManager* instance = s_instance;
        s_instance = nullptr;
        instance->release();
    }
}

ArmatureDataManager::ArmatureDataManager() : _alive(std::make_shared<bool>(true)) {}

ArmatureDataManager::~ArmatureDataManager()
{
    *_alive = false;
    if (s_instance == this)
        s_instance = nullptr;
}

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

bool ArmatureDataManager::commit(ArmatureFile& file)
{
    if (!file.ok)
        return false;
    Vector<ArmatureData*> armatures;
    Vector<AnimationData*> animations;
    Vector<TextureData*> textures;
    if (!buildAll(file.document, "armatures", buildArmature, armatures) ||
        !buildAll(file.document, "animations", buildAnimation, animations) ||
        !buildAll(file.document, "textures", buildTexture, textures)) {
        log("Armature data: %s holds a malformed record", file.path.c_str());
        return false;
    }
    std::vector<std::pair<std::string, Texture2D*>> loaded;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    for (const std::string& image : file.images) {
        Texture2D* texture = cache->addImage(image);
        if (!texture) {
            log("Armature data: %s names an unreadable image %s", file.path.c_str(), image.c_str());
            return false;
        }
        loaded.emplace_back(std::filesystem::path(image).filename().string(), texture);
    }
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
    file.extraPlist = plistPath;
    file.extraImage = imagePath;
    readFile(file);
    return commit(file);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& configFilePath, Ref* target,
                                                   SEL_SCHEDULE selector)
{
    addArmatureFileInfoAsync("", "", configFilePath, target, selector);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                                   const std::string& configFilePath, Ref* target,
                                                   SEL_SCHEDULE selector)
{
    auto file = std::make_shared<ArmatureFile>();
    file->path = configFilePath;
    file->extraPlist = plistPath;
    file->extraImage = imagePath;
    if (target)
        target->retain();
    auto report = [target, selector](float percent) {
        if (target && selector)
            (target->*selector)(percent);
    };
    ++_asyncTotal;
    std::shared_ptr<bool> alive = _alive;
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    scheduler->performFunctionInCocosThread([alive, report] {
        if (*alive)
            report(0);
    });
    AsyncTaskPool::getInstance()->enqueue(
        AsyncTaskPool::TaskType::TASK_IO,
        [this, alive, file, report, target](void*) {
            if (*alive) {
                ++_asyncDone;
                const float percent = static_cast<float>(_asyncDone) / static_cast<float>(_asyncTotal);
                if (_asyncDone >= _asyncTotal)
                    _asyncDone = _asyncTotal = 0;
                if (commit(*file))
                    report(percent);
            }
            if (target)
                target->release();
        },
        nullptr, [file] { readFile(*file); });
}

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

void ArmatureDataManager::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                                 const std::string& configFilePath)
{
    (void)configFilePath;
    if (imagePath.empty())
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath);
    else
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath, imagePath);
}

} // namespace cocostudio
