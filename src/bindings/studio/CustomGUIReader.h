#pragma once

#include <string>

#include <rapidjson/document.h>

#include "engine/base/Ref.h"

struct lua_State;

namespace cocostudio {

// A widget class defined in Lua: the object factory creates its instances by
// calling the Lua creator, and the GUI reader hands each widget's custom
// options to the Lua properties function as compact JSON text. A reader
// lives for the rest of the run (nothing releases it).
class CustomGUIReader : public cocos2d::Ref
{
public:
    static CustomGUIReader* create(std::string& className, int createFunc, int setPropsFunc);
    ~CustomGUIReader() override;

    void initWithHandlers(const std::string& className, int createFunc, int setPropsFunc);
    // The creator the object factory calls: the Lua creator's engine object,
    // neither retained nor autoreleased, or null.
    cocos2d::Ref* createInstance();
    // The GUI reader's parse callback for the class.
    void applyCustomProperties(const std::string& classType, cocos2d::Ref* widget,
                               const rapidjson::Value& customOptions);

    const std::string& getClassName() const { return _className; }
    int getCreateFunctionId() const { return _createFunctionId; }
    int getPropertiesFunctionId() const { return _propertiesFunctionId; }

private:
    CustomGUIReader() = default;

    std::string _className;
    int _createFunctionId = 0;
    int _propertiesFunctionId = 0;
};

} // namespace cocostudio

// Registers ccs.CustomGUIReader (its static create) in module ccs; returns 1.
int lua_studio_register_CustomGUIReader(lua_State* L);
// Registers the components the scene reader builds that live above the
// engine layer (ComAudio) with the object factory and the scene reader.
void studio_register_scene_component_types();
