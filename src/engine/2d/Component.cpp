/*
 * Makes plain components in two steps, construction then init, and hands them out through create.
 */
#include "engine/2d/Component.h"

#include <new>

namespace cocos2d {

Component* Component::create()
{
    auto* component = new (std::nothrow) Component();
    // A failed allocation yields null here, so init is skipped.
    return autoreleaseIfInitialised(component, component && component->init());
}

Component::~Component() = default;

bool Component::init()
{
    return true;
}

} // namespace cocos2d
