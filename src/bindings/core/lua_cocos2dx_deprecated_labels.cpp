// "new" of the engine's older label classes (deprecated_labels.bindings
// describes the rest): the engine's constructor and the initialisation the
// label's methods rely on, autoreleased.

#include <new>

#include "bindings/core/deprecated_labels_bindings.h"
#include "engine/2d/labels/LabelBMFont.h"
#include "engine/2d/labels/LabelTTF.h"
#include "script/BindingSupport.h"

namespace {

template <class Label>
int construct(lua_State* L, const char* displayName, const char* luaType)
{
    const int argc = binding_support::argumentCount(L);
    if (argc != 0)
        binding_support::raiseWrongCount(L, binding_support::CountFormat::Member, displayName, argc, 0);
    auto* label = new (std::nothrow) Label();
    if (!label)
        return 0;
    label->autorelease();
    label->init();
    return binding_support::pushObjectById(L, label, luaType);
}

} // namespace

int lua_cocos2dx_LabelBMFont_new(lua_State* L)
{
    return construct<cocos2d::LabelBMFont>(L, "cc.LabelBMFont:new", "cc.LabelBMFont");
}

int lua_cocos2dx_LabelTTF_new(lua_State* L)
{
    return construct<cocos2d::LabelTTF>(L, "cc.LabelTTF:new", "cc.LabelTTF");
}
