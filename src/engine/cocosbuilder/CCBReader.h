#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/cocosbuilder/CCBAnimationManager.h"

namespace cocosbuilder {

class CCBReader;

// Makes the nodes of a document's classes by class name. The library of
// `getInstance` knows the engine's node classes listed in the README.
class NodeLoaderLibrary : public cocos2d::Ref
{
public:
    using Factory = std::function<cocos2d::Node*()>;

    static NodeLoaderLibrary* getInstance();
    static NodeLoaderLibrary* newDefaultNodeLoaderLibrary();

    void registerDefaultNodeLoaders();
    void registerNodeLoader(const std::string& className, Factory factory);
    void unregisterNodeLoader(const std::string& className);
    // A new autoreleased node, or null for a class nobody registered.
    cocos2d::Node* createNode(const std::string& className) const;

private:
    std::unordered_map<std::string, Factory> _factories;
};

// Told the nodes that a document binds by name to its owner's variables.
class CCBMemberVariableAssigner
{
public:
    virtual ~CCBMemberVariableAssigner() = default;
    virtual bool onAssignCCBMemberVariable(cocos2d::Ref* target, const char* memberVariableName,
                                           cocos2d::Node* node) = 0;
};

// Told the callbacks that a document binds by name to its owner's methods.
class CCBSelectorResolver
{
public:
    virtual ~CCBSelectorResolver() = default;
    virtual bool onResolveCCBCallback(cocos2d::Ref* target, const char* selectorName, cocos2d::Node* node) = 0;
};

// Told every node once its properties and children are read.
class NodeLoaderListener
{
public:
    virtual ~NodeLoaderListener() = default;
    virtual void onNodeLoaded(cocos2d::Node* node, CCBReader* reader) = 0;
};

// Reads documents of the JSON form described in the README into node graphs,
// with their sequences run by a CCBAnimationManager kept as the root's user
// object. A document is untrusted: unknown classes, missing resources and
// malformed values are skipped with a log line, and its nesting and counts
// are bounded.
class CCBReader : public cocos2d::Ref
{
public:
    CCBReader(NodeLoaderLibrary* library, CCBMemberVariableAssigner* memberVariableAssigner = nullptr,
              CCBSelectorResolver* selectorResolver = nullptr, NodeLoaderListener* nodeLoaderListener = nullptr);
    // A reader sharing another's library, listeners and root path.
    explicit CCBReader(CCBReader* reader);
    CCBReader();
    ~CCBReader() override;

    // Each read starts the lists below afresh: after it they hold only what
    // that read returned (nothing when it returned null), so a reader kept
    // for many reads keeps no earlier graph alive.
    cocos2d::Node* readNodeGraphFromFile(const char* fileName, cocos2d::Ref* owner = nullptr);
    cocos2d::Node* readNodeGraphFromFile(const char* fileName, cocos2d::Ref* owner, const cocos2d::Size& parentSize);
    // The same from a document's text; `fileName` only names it in log lines.
    cocos2d::Node* readNodeGraphFromText(const std::string& text, cocos2d::Ref* owner, const cocos2d::Size& parentSize,
                                         const std::string& fileName = "document");

    // Prefixed to the document's file name and to the resource files it names.
    void setCCBRootPath(const char* path) { _ccbRootPath = path ? path : ""; }
    const std::string& getCCBRootPath() const { return _ccbRootPath; }
    void setResolutionScale(float scale) { cocos2d::setFinite("CCBReader setResolutionScale", _resolutionScale, scale); }
    float getResolutionScale() const { return _resolutionScale; }

    CCBAnimationManager* getAnimationManager() const { return _animationManager; }
    void setAnimationManager(CCBAnimationManager* manager);
    cocos2d::Vector<CCBAnimationManager*>& getAnimationManagersForNodes() { return _animationManagersForNodes; }
    cocos2d::Vector<cocos2d::Node*>& getNodesWithAnimationManagers() { return _nodesWithAnimationManagers; }

    void addOwnerOutletName(const std::string& name) { _ownerOutletNames.emplace_back(name); }
    void addOwnerOutletNode(cocos2d::Node* node) { _ownerOutletNodes.pushBack(node); }
    void addOwnerCallbackName(const std::string& name) { _ownerCallbackNames.emplace_back(name); }
    void addOwnerCallbackNode(cocos2d::Node* node) { _ownerCallbackNodes.pushBack(node); }
    void addOwnerCallbackControlEvents(int eventType) { _ownerCallbackControlEvents.emplace_back(eventType); }
    void addDocumentCallbackControlEvents(int eventType);
    cocos2d::ValueVector getOwnerOutletNames() const { return _ownerOutletNames; }
    cocos2d::Vector<cocos2d::Node*>& getOwnerOutletNodes() { return _ownerOutletNodes; }
    cocos2d::ValueVector getOwnerCallbackNames() const { return _ownerCallbackNames; }
    cocos2d::Vector<cocos2d::Node*>& getOwnerCallbackNodes() { return _ownerCallbackNodes; }
    cocos2d::ValueVector& getOwnerCallbackControlEvents() { return _ownerCallbackControlEvents; }

    // Documents are text: there is no byte stream to read strings from.
    std::string readUTF8() { return std::string(); }
    // Whether the sequence has keyframe callbacks; false for none or null.
    bool readCallbackKeyframesForSeq(CCBSequence* sequence);
    // Sound keyframes are not part of the form: false.
    bool readSoundKeyframesForSeq(CCBSequence* sequence);

    // Bounds on what one document may hold.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxNodes = 4096;
    static constexpr int kMaxSequences = 256;
    static constexpr int kMaxKeyframes = 4096;
    static constexpr size_t kMaxDocumentBytes = 8u << 20;

private:
    friend class DocumentLoader;

    // Empties the lists of graphs and owner bindings a read fills and gives
    // the reader a fresh animation manager.
    void forgetLastRead();

    NodeLoaderLibrary* _library = nullptr; // retained
    CCBMemberVariableAssigner* _memberVariableAssigner = nullptr;
    CCBSelectorResolver* _selectorResolver = nullptr;
    NodeLoaderListener* _nodeLoaderListener = nullptr;
    std::string _ccbRootPath;
    float _resolutionScale = 1;
    CCBAnimationManager* _animationManager = nullptr; // retained
    cocos2d::Vector<CCBAnimationManager*> _animationManagersForNodes;
    cocos2d::Vector<cocos2d::Node*> _nodesWithAnimationManagers;
    cocos2d::ValueVector _ownerOutletNames;
    cocos2d::Vector<cocos2d::Node*> _ownerOutletNodes;
    cocos2d::ValueVector _ownerCallbackNames;
    cocos2d::Vector<cocos2d::Node*> _ownerCallbackNodes;
    cocos2d::ValueVector _ownerCallbackControlEvents;
};

} // namespace cocosbuilder
