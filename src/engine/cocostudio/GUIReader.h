#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

#include "engine/base/ObjectFactory.h"
#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"

namespace cocos2d {
namespace ui {
class Widget;
}
} // namespace cocos2d

namespace cocostudio {

// A parse callback: (class name, widget, the widget's "customProperty" value),
// called on the parse object registered for the class name.
using SEL_ParseEvent = void (cocos2d::Ref::*)(const std::string&, cocos2d::Ref*, const rapidjson::Value&);
#define parseselector(_SELECTOR) static_cast<cocostudio::SEL_ParseEvent>(&_SELECTOR)

// Builds ccui widget trees from UI documents of this project's JSON form (and
// its compressed binary wrapping); the form is described in the README.
// Class names it does not build itself come from the ObjectFactory; the
// "customProperty" object of a widget goes to the parse callback registered
// for its class name.
class GUIReader : public cocos2d::Ref
{
public:
    using ParseObjectMap = std::unordered_map<std::string, cocos2d::Ref*>;
    using ParseCallBackMap = std::unordered_map<std::string, SEL_ParseEvent>;
    // Receives a document that has an "animation" value once its widget tree
    // is built.
    using AnimationReader =
        std::function<void(const std::string& fileName, const rapidjson::Value& document, cocos2d::ui::Widget* root)>;

    static constexpr size_t kMaxDocumentBytes = 8u << 20;
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxWidgets = 4096;
    // Loads started from a parse callback or a creator while another runs.
    static constexpr int kMaxNestedLoads = 8;

    static GUIReader* getInstance();
    static void destroyInstance();

    // The widget tree of the file (autoreleased), or null with a log line.
    // Resources are found relative to the file's folder, which becomes the
    // reader's file path.
    cocos2d::ui::Widget* widgetFromJsonFile(const char* fileName);
    cocos2d::ui::Widget* widgetFromBinaryFile(const char* fileName);
    // The same from a document's text; `fileName` names it in log lines and
    // its folder anchors resources.
    cocos2d::ui::Widget* widgetFromJsonText(const std::string& text, const std::string& fileName);
    cocos2d::ui::Widget* widgetFromBinaryData(const unsigned char* bytes, size_t length, const std::string& fileName);
    // The binary form of a document's text (for tools and tests).
    static std::string binaryFromJsonText(const std::string& text);

    // "a.b.c.d" (one to four parts of 0-99) as a*1000000 + b*10000 + c*100 + d;
    // 0 for anything else.
    int getVersionInteger(const char* str);

    void setFilePath(const std::string& path) { _filePath = path; }
    const std::string& getFilePath() const { return _filePath; }

    void registerTypeAndCallBack(const std::string& classType, cocos2d::ObjectFactory::Instance instance,
                                 cocos2d::Ref* object, SEL_ParseEvent callBack);
    void registerTypeAndCallBack(const std::string& classType, const cocos2d::ObjectFactory::InstanceFunc& instance,
                                 cocos2d::Ref* object, SEL_ParseEvent callBack);
    ParseObjectMap& getParseObjectMap() { return _mapObject; }
    ParseCallBackMap& getParseCallBackMap() { return _mapParseSelector; }

    // A document's "designSize", kept by file name.
    void storeFileDesignSize(const char* fileName, const cocos2d::Size& size);
    cocos2d::Size getFileDesignSize(const char* fileName) const;

    // By default the shared action manager reads the animation
    // (ActionManagerEx::initWithDictionary); null leaves animations out.
    void setAnimationReader(AnimationReader reader) { _animationReader = std::move(reader); }
    const AnimationReader& getAnimationReader() const { return _animationReader; }

private:
    friend class WidgetLoader;
    GUIReader();

    std::string _filePath;
    ParseObjectMap _mapObject;
    ParseCallBackMap _mapParseSelector;
    std::unordered_map<std::string, cocos2d::Size> _designSizes;
    AnimationReader _animationReader;
};

} // namespace cocostudio
