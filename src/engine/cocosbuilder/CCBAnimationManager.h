#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Map.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/cocosbuilder/CCBSequence.h"

namespace cocosbuilder {

// Runs the named sequences of one loaded document on its nodes through the
// engine's action manager, fires the sequences' keyframe callbacks and
// chains sequences. Keeps the document's own outlets and callbacks (those
// meant for its controller rather than the reader's owner).
class CCBAnimationManager : public cocos2d::Ref
{
public:
    CCBAnimationManager();
    ~CCBAnimationManager() override;
    virtual bool init();

    cocos2d::Vector<CCBSequence*>& getSequences() { return _sequences; }
    void setSequences(const cocos2d::Vector<CCBSequence*>& sequences) { _sequences = sequences; }
    int getAutoPlaySequenceId() const { return _autoPlaySequenceId; }
    void setAutoPlaySequenceId(int id) { _autoPlaySequenceId = id; }

    // Not retained: the root keeps the manager as its user object.
    cocos2d::Node* getRootNode() const { return _rootNode; }
    void setRootNode(cocos2d::Node* node);
    const cocos2d::Size& getRootContainerSize() const { return _rootContainerSize; }
    void setRootContainerSize(const cocos2d::Size& size)
    {
        if (cocos2d::acceptFinite("CCBAnimationManager setRootContainerSize", {size.width, size.height}))
            _rootContainerSize = size;
    }
    // The size a node's relative sizes refer to: the root container's for now.
    const cocos2d::Size& getContainerSize(cocos2d::Node* node) const;

    void setDocumentControllerName(const std::string& name) { _documentControllerName = name; }
    const std::string& getDocumentControllerName() const { return _documentControllerName; }
    void addDocumentCallbackNode(cocos2d::Node* node) { _documentCallbackNodes.pushBack(node); }
    void addDocumentCallbackName(const std::string& name) { _documentCallbackNames.emplace_back(name); }
    void addDocumentCallbackControlEvents(int eventType) { _documentCallbackControlEvents.emplace_back(eventType); }
    void addDocumentOutletNode(cocos2d::Node* node) { _documentOutletNodes.pushBack(node); }
    void addDocumentOutletName(const std::string& name) { _documentOutletNames.emplace_back(name); }
    cocos2d::ValueVector& getDocumentCallbackNames() { return _documentCallbackNames; }
    cocos2d::ValueVector& getDocumentCallbackControlEvents() { return _documentCallbackControlEvents; }
    cocos2d::Vector<cocos2d::Node*>& getDocumentCallbackNodes() { return _documentCallbackNodes; }
    cocos2d::ValueVector& getDocumentOutletNames() { return _documentOutletNames; }
    cocos2d::Vector<cocos2d::Node*>& getDocumentOutletNodes() { return _documentOutletNodes; }
    // The names of every sequence's keyframe callbacks, in document order.
    cocos2d::ValueVector& getKeyframeCallbacks() { return _keyframeCallbacks; }

    // The keyframes of `node`, by sequence id and property name. Properties
    // the node animates in any sequence get `setBaseValue` values too.
    void addNode(cocos2d::Node* node, const std::map<int, cocos2d::Map<std::string, CCBSequenceProperty*>>& sequences);
    void setBaseValue(const cocos2d::Value& value, cocos2d::Node* node, const std::string& propertyName);
    void setObject(cocos2d::Ref* object, cocos2d::Node* node, const std::string& propertyName);
    // Hands the keyframes of `fromNode` over to `toNode`.
    void moveAnimationsFromNode(cocos2d::Node* fromNode, cocos2d::Node* toNode);

    // The action that runs `name`'s keyframe callbacks calls `action` (retained).
    void setCallFunc(cocos2d::CallFunc* action, const std::string& name);
    // Called with the sequence's name whenever one runs to its end.
    void setAnimationCompletedCallback(std::function<void(const std::string&)> callback)
    {
        _completedCallback = std::move(callback);
    }

    int getSequenceId(const char* name) const;
    float getSequenceDuration(const char* name) const;
    void runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration);
    void runAnimationsForSequenceNamedTweenDuration(const char* name, float tweenDuration);
    void runAnimationsForSequenceNamed(const char* name);
    // Null when no sequence runs.
    const char* getRunningSequenceName() const;
    const std::string& getLastCompletedSequenceName() const { return _lastCompletedSequenceName; }

    // The channel actions: a sequence of delays and calls; null for a null property.
    cocos2d::Sequence* actionForCallbackChannel(CCBSequenceProperty* channel);
    cocos2d::Sequence* actionForSoundChannel(CCBSequenceProperty* channel);

    // Logs the manager's sequences and animated nodes.
    void debug();

    // The tag of every action the manager runs, so a new run stops the last.
    static constexpr int kActionTag = 0x0CCB0000;

private:
    CCBSequence* sequenceById(int id) const;
    void stopRunning();
    void runProperty(cocos2d::Node* node, const CCBSequenceProperty& property, float tweenDuration);
    void applyValue(cocos2d::Node* node, const std::string& property, const cocos2d::Value& value);
    cocos2d::FiniteTimeAction* tweenTo(const std::string& property, const cocos2d::Value& value, float duration);
    void callbackFired(const std::string& name);
    void sequenceCompleted(int sequenceId);
    // A step calling `work` on this manager while it lives: a callback may
    // free the root, and the manager with it, before the steps after it run.
    cocos2d::CallFunc* stepCalling(std::function<void(CCBAnimationManager*)> work);

    cocos2d::Vector<CCBSequence*> _sequences;
    int _autoPlaySequenceId = -1;
    cocos2d::Node* _rootNode = nullptr;
    cocos2d::Size _rootContainerSize;
    std::string _documentControllerName;
    cocos2d::ValueVector _documentCallbackNames;
    cocos2d::ValueVector _documentCallbackControlEvents;
    cocos2d::Vector<cocos2d::Node*> _documentCallbackNodes;
    cocos2d::ValueVector _documentOutletNames;
    cocos2d::Vector<cocos2d::Node*> _documentOutletNodes;
    cocos2d::ValueVector _keyframeCallbacks;
    // Keyed by node; every node but the root is retained, so a script that
    // removes an animated node leaves no dangling key.
    std::unordered_map<cocos2d::Node*, std::map<int, cocos2d::Map<std::string, CCBSequenceProperty*>>> _nodeSequences;
    std::unordered_map<cocos2d::Node*, std::map<std::string, cocos2d::Value>> _baseValues;
    std::unordered_map<cocos2d::Node*, std::map<std::string, cocos2d::Ref*>> _objects;
    cocos2d::Map<std::string, cocos2d::CallFunc*> _callFuncs;
    std::function<void(const std::string&)> _completedCallback;
    CCBSequence* _runningSequence = nullptr; // retained
    std::string _lastCompletedSequenceName;
    // This manager, until it ends: what its steps reach it through.
    std::shared_ptr<CCBAnimationManager*> _alive = std::make_shared<CCBAnimationManager*>(this);
};

} // namespace cocosbuilder
