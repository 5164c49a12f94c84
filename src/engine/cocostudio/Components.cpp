/*
 * Implements three node components: a typed key-value store that can be filled from JSON, one that
 * turns on its owner's per-frame update, and one that shows a node under its owner. The last two
 * act through the owner when it enters or leaves the running scene. The shown node is retained by
 * its component throughout, so it survives being taken off the owner and can be added again.
 */
#include "engine/cocostudio/Components.h"

#include <cmath>

#include "engine/2d/Node.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "rapidjson/document.h"

using namespace cocos2d;

namespace cocostudio {

namespace {
template <class T>
T* componentMade()
{
    T* component = new T();
    return autoreleaseIfInitialised(component, component->init());
}
} // namespace

ComAttribute* ComAttribute::create() { return componentMade<ComAttribute>(); }

bool ComAttribute::init()
{
    setName("CCComAttribute");
    return true;
}

const Value* ComAttribute::find(const std::string& key) const
{
    auto it = _dict.find(key);
    return it == _dict.end() ? nullptr : &it->second;
}

int ComAttribute::getInt(const std::string& key, int def) const
{
    const Value* value = find(key);
    // A missing key gives the default; a value stored as another type goes through Value's own
    // conversion.
    return value ? value->asInt() : def;
}

float ComAttribute::getFloat(const std::string& key, float def) const
{
    const Value* value = find(key);
    return value ? value->asFloat() : def;
}

bool ComAttribute::getBool(const std::string& key, bool def) const
{
    const Value* value = find(key);
    return value ? value->asBool() : def;
}

std::string ComAttribute::getString(const std::string& key, const std::string& def) const
{
    const Value* value = find(key);
    return value ? value->asString() : def;
}

bool ComAttribute::parse(const std::string& jsonFile)
{
    const std::string content = FileUtils::getInstance()->getStringFromFile(jsonFile);
    rapidjson::Document document;
    // The bounded, iterative parser: the file is outside input.
    if (content.empty() || !parseJson(document, content) || !document.IsObject()) {
        log("ComAttribute: cannot read %s", jsonFile.c_str());
        return false;
    }
    setMembers(document);
    return true;
}

// Adds to what is stored: a key already there is replaced, and of duplicate members the last one
// wins. Nulls, arrays and nested objects are passed over.
void ComAttribute::setMembers(const rapidjson::Value& object)
{
    if (!object.IsObject())
        return;
    for (const auto& member : object.GetObject()) {
        const std::string key = member.name.GetString();
        // IsInt is asked before IsNumber because an integer is a number too and would end up as a
        // float. So 7 is stored as an int, while 3000000000 does not fit one and is stored as a
        // float.
        if (member.value.IsBool())
            setBool(key, member.value.GetBool());
        else if (member.value.IsInt())
            setInt(key, member.value.GetInt());
        else if (member.value.IsNumber() && std::isfinite(member.value.GetFloat()))
            setFloat(key, member.value.GetFloat()); // beyond a float's range: skipped
        else if (member.value.IsString())
            setString(key, member.value.GetString());
    }
}

ComController* ComController::create() { return componentMade<ComController>(); }

ComController::ComController() = default;

bool ComController::init()
{
    setName("CCComController");
    return true;
}

void ComController::onEnter()
{
    if (_owner)
        _owner->scheduleUpdate();
}

ComRender* ComRender::create() { return componentMade<ComRender>(); }

ComRender* ComRender::create(Node* node, const char* comName)
{
    ComRender* component = componentMade<ComRender>();
    if (component) {
        component->setName(comName ? comName : "");
        component->setNode(node);
    }
    return component;
}

ComRender::~ComRender()
{
    if (_render)
        _render->release();
}

void ComRender::setNode(Node* node)
{
    if (node == _render)
        return;
    // Retained before the old node is let go: the new one may be kept alive by the old one alone,
    // for example as its child.
    if (node)
        node->retain();
    if (_render) {
        _render->removeFromParentAndCleanup(true);
        _render->release();
    }
    _render = node;
    // With no running owner the node just waits; onEnter adds it later.
    if (_render && _owner && _owner->isRunning())
        _owner->addChild(_render);
}

void ComRender::onEnter()
{
    if (_owner && _render && !_render->getParent())
        _owner->addChild(_render);
}

void ComRender::onExit()
{
    // Taken off the owner but still retained, so the next onEnter can show it again.
    if (_render)
        _render->removeFromParentAndCleanup(true);
}

} // namespace cocostudio
