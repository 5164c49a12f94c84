#pragma once

#include "engine/base/Ref.h"

namespace cocos2d {

// Scene-graph node. Minimal for now (the script host needs the tag and the
// dynamic type); the engine core grows the tree, transforms and life cycle.
class Node : public Ref
{
public:
    static const int INVALID_TAG = -1;

    static Node* create();
    virtual ~Node();

    virtual int getTag() const { return _tag; }
    virtual void setTag(int tag) { _tag = tag; }

protected:
    Node();

    int _tag;
};

} // namespace cocos2d
