#pragma once

#include <functional>

#include "engine/2d/actions/ActionInstant.h"

namespace cocos2d {

// The call-func action of scripts: runs a native callback (which calls the
// Lua handler filed under CALLFUNC for this action) with the action and its
// target. A clone gets its own duplicate of that handler.
class LuaCallFunc : public CallFuncN
{
public:
    using Callback = std::function<void(void* action, Node* target)>;

    LuaCallFunc() = default;
    virtual ~LuaCallFunc() = default;

    static LuaCallFunc* create(const Callback& callback);
    bool initWithCallback(const Callback& callback);

    void execute() override;
    // Null when this action has no CALLFUNC handler.
    LuaCallFunc* clone() const override;

private:
    Callback _luaCallback;
};

} // namespace cocos2d
