// The UI and scene document readers on untrusted bytes. The first byte picks
// the reader: UI text, the compressed binary UI form, or a scene. Classes
// from the object factory include one that is no widget and one whose
// creator always hands back the same widget, so tree checks are exercised;
// its parse callback runs for every custom option object.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/ObjectFactory.h"
#include "engine/cocostudio/Components.h"
#include "engine/cocostudio/GUIReader.h"
#include "engine/cocostudio/SceneReader.h"
#include "engine/ui/UISlider.h"

using namespace cocos2d;

namespace {

class OptionsReader : public Ref
{
public:
    void apply(const std::string&, Ref* widget, const rapidjson::Value& options)
    {
        if (auto* node = dynamic_cast<Node*>(widget))
            node->setTag(static_cast<int>(options.IsObject() ? options.MemberCount() : 0));
    }
};

ui::Widget* sharedWidget()
{
    static ui::Widget* widget = [] {
        ui::Widget* made = ui::Widget::create();
        made->retain();
        return made;
    }();
    return widget;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OptionsReader* options = [] {
        setLogSink([](const std::string&) {});
        auto* reader = new OptionsReader();
        cocostudio::GUIReader::getInstance()->registerTypeAndCallBack(
            "Probe", &ui::Slider::createInstance, reader, parseselector(OptionsReader::apply));
        ObjectFactory::getInstance()->registerType(
            ObjectFactory::TInfo("Attr", &cocostudio::ComAttribute::createInstance));
        ObjectFactory::getInstance()->registerType(
            ObjectFactory::TInfo("Same", [] { return static_cast<Ref*>(sharedWidget()); }));
        return reader;
    }();
    (void)options;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        cocostudio::GUIReader::getInstance()->widgetFromJsonText(text, "fuzz/ui.json");
        break;
    case 1:
        cocostudio::GUIReader::getInstance()->widgetFromBinaryData(data + 1, size - 1, "fuzz/ui.uib");
        break;
    default:
        cocostudio::SceneReader::getInstance()->createNodeWithSceneText(
            text, "fuzz/scene.json", static_cast<cocostudio::SceneReader::AttachComponentType>(data[0] / 3 % 2));
        cocostudio::SceneReader::getInstance()->getNodeByTag(data[0]);
        break;
    }
    if (sharedWidget()->getParent())
        sharedWidget()->removeFromParent();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
