/*
 * Lets a script load CocosBuilder node graphs and work with the nodes in them. A reader from
 * createCCBReader is passed back to readCCBFromFile, which can make the proxy the owner of the
 * graph. For a node of the result, getNodeTypeName gives the Lua class name and setCallback ties a
 * Lua handler to it through the shared ScriptHandlerMgr.
 */
#include "bindings/cocosbuilder/CCBProxy.h"

#include <new>

#include "engine/2d/labels/Label.h"
#include "engine/2d/menus/Menu.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/2d/menus/MenuItemFontItems.h"
#include "engine/2d/Sprite.h"
#include "engine/extension/controls/ControlButton.h"
#include "engine/platform/Boxed.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "engine/ui/UIScale9Sprite.h"

using namespace cocos2d;

CCBProxy* CCBProxy::create()
{
    auto* proxy = new (std::nothrow) CCBProxy();
    // The allocation may give null, and the && then keeps init from being called on it.
    return autoreleaseIfInitialised(proxy, proxy && proxy->init());
}

CCBProxy::~CCBProxy() = default;

cocosbuilder::CCBReader* CCBProxy::createCCBReader()
{
    auto* reader = new cocosbuilder::CCBReader(cocosbuilder::NodeLoaderLibrary::getInstance());
    // The autorelease pool holds the only reference, so a caller that keeps the reader longer must
    // retain it.
    reader->autorelease();
    return reader;
}

namespace {

template <class T>
bool is(Ref* object)
{
    return dynamic_cast<T*>(object) != nullptr;
}

// First match wins: derived classes come before their bases.
struct TypeName
{
    bool (*matches)(Ref*);
    const char* name;
};

// A LayerGradient also passes the tests for LayerColor and Layer, so with cc.Layer moved to the
// top it would be named "cc.Layer". A subclass without a row gets the name of its first listed
// base.
const TypeName kTypeNames[] = {
    {is<Label>, "cc.Label"},
    {is<Sprite>, "cc.Sprite"},
    {is<extension::ControlButton>, "cc.ControlButton"},
    {is<LayerGradient>, "cc.LayerGradient"},
    {is<LayerColor>, "cc.LayerColor"},
    {is<ui::Scale9Sprite>, "ccui.Scale9Sprite"},
    {is<Menu>, "cc.Menu"},
    {is<MenuItemAtlasFont>, "cc.MenuItemAtlasFont"},
    {is<MenuItemFont>, "cc.MenuItemFont"},
    {is<MenuItemLabel>, "cc.MenuItemLabel"},
    {is<MenuItemImage>, "cc.MenuItemImage"},
    {is<MenuItemToggle>, "cc.MenuItemToggle"},
    {is<MenuItemSprite>, "cc.MenuItemSprite"},
    {is<MenuItem>, "cc.MenuItem"},
    {is<Layer>, "cc.Layer"},
    {is<__String>, "cc.String"},
    {is<ParticleSystemQuad>, "cc.ParticleSystemQuad"},
};

} // namespace

const char* CCBProxy::getNodeTypeName(Node* node)
{
    if (!node)
        return nullptr;
    for (const TypeName& type : kTypeNames)
        if (type.matches(node))
            return type.name;
    // An unlisted class gives this text, while null is kept for a null node.
    return "No Support";
}

Node* CCBProxy::readCCBFromFile(const char* fileName, cocosbuilder::CCBReader* reader, bool setOwner)
{
    if (!reader || !fileName || !*fileName)
        return nullptr;
    return setOwner ? reader->readNodeGraphFromFile(fileName, this) : reader->readNodeGraphFromFile(fileName);
}

void CCBProxy::setCallback(Node* node, int handler, int controlEvents)
{
    // Menu items have a single click event, so controlEvents is ignored for them. A null node
    // fails both casts and nothing is registered.
    if (auto* item = dynamic_cast<MenuItem*>(node)) {
        ScriptHandlerMgr::getInstance()->addObjectHandler(item, handler, ScriptHandlerMgr::HandlerType::MENU_CLICKED);
        return;
    }
    auto* control = dynamic_cast<extension::Control*>(node);
    if (!control)
        return;
    // One registration of the same id per event bit; bits 9 and above are not control events.
    for (int bit = 0; bit <= 8; ++bit) {
        // For example, controlEvents 5 has bits 0 and 2 set, so the handler is added under
        // CONTROL_EVENT_BIT0 + 0 and + 2. This needs the nine event types to stay consecutive in
        // the enum.
        if (controlEvents & (1 << bit)) {
            const auto type = static_cast<ScriptHandlerMgr::HandlerType>(
                static_cast<int>(ScriptHandlerMgr::HandlerType::CONTROL_EVENT_BIT0) + bit);
            ScriptHandlerMgr::getInstance()->addObjectHandler(control, handler, type);
        }
    }
}
