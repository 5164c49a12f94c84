// The UI animation reader on untrusted bytes, then every action it kept
// played, looped and sought over its widgets: kinds, numbers, easing
// parameters and counts must be refused or read, never crash or overrun.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/cocostudio/ActionManagerEx.h"
#include "engine/ui/UIWidget.h"

using namespace cocos2d;
using namespace cocostudio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    rapidjson::Document document;
    if (parseJson(document, reinterpret_cast<const char*>(data), size).IsError())
        return 0;
    // Widgets tagged 0 to 3, each inside the one before.
    ui::Widget* root = ui::Widget::create();
    root->retain();
    ui::Widget* parent = root;
    for (int tag = 0; tag < 4; ++tag) {
        ui::Widget* widget = ui::Widget::create();
        widget->setActionTag(tag);
        parent->addChild(widget);
        parent = widget;
    }
    ActionManagerEx* manager = ActionManagerEx::getInstance();
    manager->initWithDictionary("fuzz.json", document, root);
    const rapidjson::Value* actions = nullptr;
    if (document.IsObject() && document.HasMember("animation") && document["animation"].IsObject() &&
        document["animation"].HasMember("actions") && document["animation"]["actions"].IsArray())
        actions = &document["animation"]["actions"];
    for (rapidjson::SizeType i = 0; actions && i < actions->Size() && i < 8; ++i) {
        const rapidjson::Value& action = (*actions)[i];
        if (!action.IsObject() || !action.HasMember("name") || !action["name"].IsString())
            continue;
        ActionObject* played = manager->playActionByName("fuzz.json", action["name"].GetString());
        if (!played)
            continue;
        for (int step = 0; step < 6; ++step)
            played->simulationActionUpdate(0.3f);
        played->updateToFrameByTime(0.5f);
        played->updateToFrameByTime(0.0f);
        played->stop();
    }
    manager->releaseActions();
    root->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
