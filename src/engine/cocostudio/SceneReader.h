#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

namespace cocos2d {
class Component;
class Node;
class Ref;
} // namespace cocos2d

namespace cocostudio {

// Builds node trees with components from scene documents of this project's
// JSON form (described in the README). Components are created by type name
// through the ObjectFactory and set up by the component reader registered
// for that type.
class SceneReader
{
public:
    // Where an object's components go.
    enum class AttachComponentType
    {
        // Every object is a plain node holding all its components; a
        // ComRender shows its node as a child.
        EMPTY_NODE,
        // An object with a ComRender is its render node: the other
        // components attach to it, the ComRender itself is not attached.
        RENDER_NODE,
        DEFAULT = EMPTY_NODE,
    };
    // Sets up a new component from its description; `folder` anchors the
    // description's file names. False when the description is unusable.
    using ComponentReader = std::function<bool(cocos2d::Component* component, const rapidjson::Value& description,
                                               const std::string& folder)>;

    static constexpr size_t kMaxDocumentBytes = 8u << 20;
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxNodes = 4096;
    static constexpr int kMaxComponentsPerNode = 64;
    // Loads started from a callback while another runs.
    static constexpr int kMaxNestedLoads = 8;

    static SceneReader* getInstance();
    static void destroyInstance();
    static const char* sceneReaderVersion();

    // The scene's root node (autoreleased; the reader keeps it for
    // getNodeByTag until the next load), or null with a log line.
    cocos2d::Node* createNodeWithSceneFile(const std::string& fileName,
                                           AttachComponentType attachComponent = AttachComponentType::EMPTY_NODE);
    cocos2d::Node* createNodeWithSceneText(const std::string& text, const std::string& fileName,
                                           AttachComponentType attachComponent = AttachComponentType::EMPTY_NODE);
    // Called for every component once it is set up (and attached), with the
    // component and its description (a const rapidjson::Value*).
    void setTarget(const std::function<void(cocos2d::Ref* obj, void* doc)>& selector) { _target = selector; }
    // The first node of the last scene with `tag`, depth first from its root.
    cocos2d::Node* getNodeByTag(int tag);
    AttachComponentType getAttachComponentType() const { return _attachComponentType; }

    // For every reader instance: sets up components of `type` as they are read.
    static void registerComponentReader(const std::string& type, ComponentReader reader);

private:
    friend class SceneLoader;
    SceneReader();
    ~SceneReader();
    void setRoot(cocos2d::Node* root);
    static std::unordered_map<std::string, ComponentReader>& componentReaders();

    std::function<void(cocos2d::Ref*, void*)> _target;
    cocos2d::Node* _root = nullptr;
    AttachComponentType _attachComponentType = AttachComponentType::EMPTY_NODE;
    int _loading = 0;
    bool _destroyWhenLoaded = false;
};

} // namespace cocostudio
