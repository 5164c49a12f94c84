#include "engine/2d/Action.h"

namespace cocos2d {

Action::Action() : _target(nullptr), _tag(INVALID_TAG)
{
}

Action::~Action() = default;

} // namespace cocos2d
