/*
 * Lets Lua code define widget classes for the GUI loader. Setup stores two handler ids and files
 * the reader under the class name with the object factory, for creation, and in the GUI reader's
 * two maps, for custom properties. Later the factory's callback runs the Lua creator and returns
 * its object, while the parse callback sends the widget and its options to the other handler. The
 * factory's callback holds a plain pointer to the reader, which must therefore outlive that
 * registration.
 */
#include "bindings/studio/CustomGUIReader.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/base/ObjectFactory.h"
#include "engine/cocostudio/GUIReader.h"
#include "script/BindingSupport.h"
#include "script/LuaCallback.h"
#include "script/LuaEngine.h"
#include "script/MainStateCall.h"
#include "script/LuaStack.h"
#include "script/conversions/LuaBasicConversions.h"
#include "script/registry/ObjectRegistry.h"
#include "toluapp/tolua++.h"

using namespace cocos2d;

namespace cocostudio {

CustomGUIReader* CustomGUIReader::create(std::string& className, int createFunc, int setPropsFunc)
{
    // The reader is not autoreleased: the pool would otherwise drop the only reference while the
    // factory's callback still points at it.
    auto* reader = new CustomGUIReader();
    reader->initWithHandlers(className, createFunc, setPropsFunc);
    return reader;
}

CustomGUIReader::~CustomGUIReader()
{
    for (int* id : {&_createFunctionId, &_propertiesFunctionId}) {
        binding_support::releaseHandler(*id);
        *id = 0;
    }
}

void CustomGUIReader::initWithHandlers(const std::string& className, int createFunc, int setPropsFunc)
{
    // getClassName returns a reference to this very field, so a caller may pass it back in; the
    // copy is then skipped.
    if (&className != &_className)
        _className = className;
    _createFunctionId = createFunc;
    _propertiesFunctionId = setPropsFunc;

    ObjectFactory::TInfo info;
    info._class = className;
    info._fun = [this] { return createInstance(); };
    ObjectFactory::getInstance()->registerType(info);

    GUIReader* guiReader = GUIReader::getInstance();
    // Both maps need the same key, since the callback is a member function pointer that has to be
    // paired with its object. Filing a class name again replaces the earlier entries.
    guiReader->getParseObjectMap()[className] = this;
    guiReader->getParseCallBackMap()[className] = parseselector(CustomGUIReader::applyCustomProperties);
}

Ref* CustomGUIReader::createInstance()
{
    LuaEngine* engine = LuaEngine::getInstance();
    if (!engine)
        return nullptr;
    // Stays null unless the creator returns a live engine object, so a nil or table result creates
    // no widget.
    Ref* result = nullptr;
    engine->getLuaStack()->executeFunction(_createFunctionId, 0, 1, [&result](lua_State* L, int) {
        // Only an engine object's userdata holds an engine pointer: any
        // other value (a file handle, a table) gives none.
        if (lua_isuserdata(L, -1))
            result = binding_support::objectIfLive<Ref>(L, -1, "cc.Ref");
        // Takes off the single result requested from executeFunction, on both paths of the test.
        lua_pop(L, 1);
    });
    return result;
}

void CustomGUIReader::applyCustomProperties(const std::string& classType, Ref* widget,
                                            const rapidjson::Value& customOptions)
{
    // Tested before the options are serialised, so a class without a properties function skips
    // that work.
    if (_propertiesFunctionId == 0)
        return;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    customOptions.Accept(writer);

    callHandlerOnMainState(_propertiesFunctionId, [&](lua_State* main) {
        // The Lua function receives class name, widget and JSON in this push order, and the
        // returned 3 must match the number of pushes.
        lua_pushlstring(main, classType.data(), classType.size());
        object_to_luaval(main, "cc.Ref", widget);
        lua_pushlstring(main, buffer.GetString(), buffer.GetSize());
        return 3;
    });
}

} // namespace cocostudio

namespace {

int lua_cocos2dx_studio_CustomGUIReader_create(lua_State* L)
{
    const int argc = binding_support::argumentCount(L);
    std::string className;
    if (argc == 3 && luaval_to_std_string(L, 2, &className, "ccs.CustomGUIReader:create")) {
        // An id left at 0 means no function, which is what applyCustomProperties tests for.
        int createFunc = 0;
        int setPropsFunc = 0;
        binding_support::readHandler(L, 3, &createFunc);
        binding_support::readHandler(L, 4, &setPropsFunc);
        cocostudio::CustomGUIReader* reader = cocostudio::CustomGUIReader::create(className, createFunc, setPropsFunc);
        return binding_support::pushObjectById(L, reader, "ccs.CustomGUIReader");
    }
    return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "ccs.CustomGUIReader:create", argc,
                      3);
}

} // namespace

int lua_studio_register_CustomGUIReader(lua_State* L)
{
    // The class must be registered between beginmodule and endmodule to land in ccs.
    tolua_module(L, "ccs", 0);
    tolua_beginmodule(L, "ccs");
    binding_support::registerClass(L, "CustomGUIReader", "ccs.CustomGUIReader", "cc.Ref",
                                   {{"create", lua_cocos2dx_studio_CustomGUIReader_create}});
    register_lua_type_names<cocostudio::CustomGUIReader>("CustomGUIReader", "ccs.CustomGUIReader");
    tolua_endmodule(L);
    return 1;
}
