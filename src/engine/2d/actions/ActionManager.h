#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"

namespace cocos2d {

class Action;
class Node;

// Steps the running actions of every target once per frame. A target with
// actions is retained until its last action is removed.
class ActionManager : public Ref
{
public:
    ActionManager();
    ~ActionManager() override;

    void addAction(Action* action, Node* target, bool paused);
    void removeAllActions();
    void removeAllActionsFromTarget(Node* target);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);
    void removeActionsByFlags(unsigned int flags, Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    ssize_t getNumberOfRunningActionsInTarget(const Node* target) const;
    ssize_t getNumberOfRunningActions() const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    // Pauses every target with actions; returns them.
    Vector<Node*> pauseAllRunningActions();
    void resumeTargets(const Vector<Node*>& targets);

    void update(float dt);

private:
    struct Element;
    Element* find(const Node* target) const;
    // Stops the action at `index` and lets go of it.
    void removeActionAt(Element* element, size_t index);
    void releaseElementIfEmpty(Element* element);
    // Stops and removes the target's actions that match, in one pass.
    void removeWhere(Node* target, const std::function<bool(Action*)>& matches);

    std::vector<Element*> _elements; // order of first action
    std::unordered_map<const Node*, Element*> _byTarget;
    int _updating = 0;
    int _stepping = 0; // inside update: actions added now start on the next frame
};

} // namespace cocos2d
