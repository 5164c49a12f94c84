#pragma once

#include "engine/2d/Node.h"

namespace cocos2d {
namespace extension {

// True when every ancestor of `node` is visible.
inline bool allParentsVisible(const Node* node)
{
    for (const Node* parent = node->getParent(); parent != nullptr; parent = parent->getParent()) {
        if (!parent->isVisible())
            return false;
    }
    return true;
}

} // namespace extension
} // namespace cocos2d
