/*
 * Base for behaviours that subclasses fill in by overriding empty hooks; it holds just a name, an
 * enabled flag and a link to its owner.
 */
#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace cocos2d {

class Node;

// A named piece of behaviour attached to a node; updated with its owner.
class Component : public Ref
{
public:
    static Component* create();
    ~Component() override;

    virtual bool init();
    virtual void onEnter() {}
    virtual void onExit() {}
    virtual void onAdd() {}
    virtual void onRemove() {}
    virtual void update(float delta) {}

    bool isEnabled() const { return _enabled; }
    // Stores the flag and calls no hook.
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    Node* getOwner() const { return _owner; }
    void setOwner(Node* owner) { _owner = owner; }

protected:
    Component() = default;

    // Not retained by setOwner, so this pointer does not keep the node alive; null until set.
    Node* _owner = nullptr;
    std::string _name;
    bool _enabled = true;
};

} // namespace cocos2d
