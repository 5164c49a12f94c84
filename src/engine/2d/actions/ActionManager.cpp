#include "engine/2d/actions/ActionManager.h"

#include <algorithm>
#include <cstdint>

#include "engine/2d/actions/Action.h"
#include "engine/2d/Node.h"

namespace cocos2d {

struct ActionManager::Element
{
    Node* target = nullptr;          // retained while the element lives
    std::vector<Action*> actions;    // retained; null slots are removed actions
    bool paused = false;
    bool dead = false;               // removed; freed after the frame
    int inUse = 0;                   // being stepped right now
    size_t freshFrom = SIZE_MAX;     // actions from here on were added during this frame's steps
};

ActionManager::ActionManager() = default;

ActionManager::~ActionManager()
{
    removeAllActions();
    for (Element* e : _elements)
        delete e;
}

ActionManager::Element* ActionManager::find(const Node* target) const
{
    auto it = _byTarget.find(target);
    return it == _byTarget.end() ? nullptr : it->second;
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (!action || !target)
        return;
    Element* element = find(target);
    if (!element) {
        element = new Element();
        element->target = target;
        element->paused = paused;
        target->retain();
        _elements.push_back(element);
        _byTarget[target] = element;
    }
    if (std::find(element->actions.begin(), element->actions.end(), action) != element->actions.end())
        return; // already running on this target
    action->retain();
    if (_stepping > 0 && element->freshFrom == SIZE_MAX)
        element->freshFrom = element->actions.size();
    element->actions.push_back(action);
    action->startWithTarget(target);
}

void ActionManager::removeActionAt(Element* element, size_t index)
{
    Action* action = element->actions[index];
    if (!action)
        return;
    element->actions[index] = nullptr;
    // Stopped, so that a removal from one of its own calls ends it there: a
    // composite runs nothing more of an action whose target it lost.
    action->stop();
    action->release();
    releaseElementIfEmpty(element);
}

void ActionManager::releaseElementIfEmpty(Element* element)
{
    if (element->dead)
        return;
    for (Action* a : element->actions)
        if (a)
            return;
    element->dead = true;
    _byTarget.erase(element->target);
    Node* target = element->target;
    if (!_updating && element->inUse == 0) {
        _elements.erase(std::remove(_elements.begin(), _elements.end(), element), _elements.end());
        delete element;
    }
    // Last: releasing the target may destroy it, which calls back into us.
    target->release();
}

void ActionManager::removeAllActions()
{
    std::vector<Node*> targets;
    for (Element* e : _elements)
        if (!e->dead)
            targets.push_back(e->target);
    for (Node* target : targets)
        removeAllActionsFromTarget(target);
}

void ActionManager::removeWhere(Node* target, const std::function<bool(Action*)>& matches)
{
    Element* element = find(target);
    if (!element)
        return;
    target->retain(); // the element's reference may be the last one
    ++_updating;      // the element is freed after the loop, not inside it
    for (size_t i = 0; i < element->actions.size() && !element->dead; ++i) {
        Action* action = element->actions[i];
        if (!action || !matches(action))
            continue;
        removeActionAt(element, i);
    }
    --_updating;
    if (_updating == 0 && element->inUse == 0 && element->dead) {
        _elements.erase(std::remove(_elements.begin(), _elements.end(), element), _elements.end());
        delete element;
    }
    target->release();
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    removeWhere(target, [](Action*) { return true; });
}

void ActionManager::removeAction(Action* action)
{
    if (!action)
        return;
    Element* element = find(action->getOriginalTarget());
    if (!element)
        return;
    for (size_t i = 0; i < element->actions.size(); ++i)
        if (element->actions[i] == action) {
            removeActionAt(element, i);
            return;
        }
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    Element* element = find(target);
    if (!element)
        return;
    for (size_t i = 0; i < element->actions.size(); ++i) {
        Action* action = element->actions[i];
        if (action && action->getTag() == tag) {
            removeActionAt(element, i);
            return;
        }
    }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target)
{
    removeWhere(target, [tag](Action* a) { return a->getTag() == tag; });
}

void ActionManager::removeActionsByFlags(unsigned int flags, Node* target)
{
    if (flags != 0)
        removeWhere(target, [flags](Action* a) { return (a->getFlags() & flags) != 0; });
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    Element* element = find(target);
    if (!element)
        return nullptr;
    for (Action* action : element->actions)
        if (action && action->getTag() == tag)
            return action;
    return nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    Element* element = find(target);
    if (!element)
        return 0;
    return std::count_if(element->actions.begin(), element->actions.end(), [](Action* a) { return a != nullptr; });
}

ssize_t ActionManager::getNumberOfRunningActions() const
{
    ssize_t count = 0;
    for (const auto& kv : _byTarget)
        count += getNumberOfRunningActionsInTarget(kv.first);
    return count;
}

void ActionManager::pauseTarget(Node* target)
{
    if (Element* element = find(target))
        element->paused = true;
}

void ActionManager::resumeTarget(Node* target)
{
    if (Element* element = find(target))
        element->paused = false;
}

Vector<Node*> ActionManager::pauseAllRunningActions()
{
    Vector<Node*> paused;
    for (Element* element : _elements)
        if (!element->dead && !element->paused) {
            element->paused = true;
            paused.pushBack(element->target);
        }
    return paused;
}

void ActionManager::resumeTargets(const Vector<Node*>& targets)
{
    for (Node* target : targets)
        resumeTarget(target);
}

void ActionManager::update(float dt)
{
    dt = boundedFrameTime(dt);
    ++_updating;
    ++_stepping;
    // Elements and actions added during the frame start on the next one: an
    // action that a call of its own stops and runs again would otherwise
    // run again and again in one frame.
    const size_t count = _elements.size();
    for (size_t e = 0; e < count; ++e) {
        Element* element = _elements[e];
        if (element->dead || element->paused)
            continue;
        ++element->inUse;
        // An action's call may remove the target, whose element then lets go
        // of it while the action goes on with it (a sequence starts its next
        // action on it): it lives until its actions have stepped.
        Node* target = element->target;
        target->retain();
        for (size_t i = 0; i < element->actions.size() && i < element->freshFrom && !element->dead; ++i) {
            Action* action = element->actions[i];
            if (!action)
                continue;
            action->retain(); // stepping may remove it
            action->step(dt);
            if (i < element->actions.size() && element->actions[i] == action && action->isDone())
                removeActionAt(element, i);
            action->release();
        }
        --element->inUse;
        target->release();
    }
    --_stepping;
    --_updating;
    if (_updating > 0)
        return;

    // Compact: free removed elements, drop removed slots.
    size_t kept = 0;
    for (Element* element : _elements) {
        if (element->dead && element->inUse == 0) {
            delete element;
            continue;
        }
        element->freshFrom = SIZE_MAX;
        element->actions.erase(std::remove(element->actions.begin(), element->actions.end(), nullptr),
                               element->actions.end());
        _elements[kept++] = element;
    }
    _elements.resize(kept);
}

} // namespace cocos2d
