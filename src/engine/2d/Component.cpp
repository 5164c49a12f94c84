#include "engine/2d/Component.h"

#include <new>

namespace cocos2d {

Component* Component::create()
{
    auto* component = new (std::nothrow) Component();
    if (component && component->init()) {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

Component::~Component() = default;

bool Component::init()
{
    return true;
}

} // namespace cocos2d
