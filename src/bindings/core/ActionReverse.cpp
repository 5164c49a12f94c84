#include "bindings/core/ActionReverse.h"

#include <cstring>
#include <string>
#include <typeinfo>

#include "engine/2d/actions/Action.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

namespace action_bindings {

int raiseWithoutReverse(lua_State* L, const cocos2d::Action* action, const char* displayName)
{
    {
        const char* const rtti = cocos2d::Action::takeWithoutReverse();
        // Copied: the map's text serves until the next registration only.
        const std::string self = lua_type_name_by_rtti(typeid(*action).name(), "cc.Action");
        const std::string part = rtti ? lua_type_name_by_rtti(rtti, self.c_str()) : self;
        const char* const method = std::strrchr(displayName, ':');
        luaL_where(L, 1);
        lua_pushfstring(L, "%s%s: %s has no reverse", self.c_str(), method ? method : ":reverse", part.c_str());
        lua_concat(L, 2);
    }
    // Raised once the texts above are gone.
    lua_error(L);
    __builtin_unreachable();
}

} // namespace action_bindings
