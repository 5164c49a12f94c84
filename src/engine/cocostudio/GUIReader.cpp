/*
 * Builds widget trees from studio UI documents, given as JSON text or as a compressed binary form.
 * The file and binary entry points end in widgetFromJsonText, which caps nested loads and runs one
 * WidgetLoader per document. The loader parses into a StudioDocument, builds the tree depth first,
 * then hands the root to the animation reader. Custom classes come from ObjectFactory, and their
 * callbacks may load further documents or destroy the shared reader, so the loader holds its own
 * references while it runs. A faulty member or child is logged and left out; a faulty root gives
 * null.
 */
#include "engine/cocostudio/GUIReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/ZipUtils.h"
#include "engine/cocostudio/ActionManagerEx.h"
#include "engine/cocostudio/DocumentFields.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UICheckBox.h"
#include "engine/ui/UIImageView.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UILayoutParameter.h"
#include "engine/ui/UIListView.h"
#include "engine/ui/UILoadingBar.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIScrollView.h"
#include "engine/ui/UISlider.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextField.h"
#include "engine/ui/UIWidget.h"

using namespace cocos2d;
using namespace cocos2d::ui;

namespace cocostudio {

namespace {

// Holds one reference, taken by getInstance and dropped by destroyInstance. A running WidgetLoader
// adds its own.
GUIReader* sharedReader = nullptr;

constexpr const char* kReader = "GUIReader";
// The binary form: this magic, the JSON text's length (4 bytes, big-endian),
// then the text as one zlib stream.
constexpr unsigned char kBinaryMagic[4] = {'O', 'U', 'I', 'B'};
// Four bytes of magic and four of length.
constexpr size_t kBinaryHeader = 8;

// The ccui classes a document names directly.
Widget* createBuiltIn(const std::string& name)
{
    // Built on the first call. The casts give the lambdas one common return type, without which
    // they would not fit the same function pointer. An unknown name gives null, and the caller
    // then tries ObjectFactory.
    static const std::unordered_map<std::string, Widget* (*)()> classes = {
        {"Widget", [] { return Widget::create(); }},
        {"Layout", [] { return static_cast<Widget*>(Layout::create()); }},
        {"HBox", [] { return static_cast<Widget*>(HBox::create()); }},
        {"VBox", [] { return static_cast<Widget*>(VBox::create()); }},
        {"RelativeBox", [] { return static_cast<Widget*>(RelativeBox::create()); }},
        {"Button", [] { return static_cast<Widget*>(Button::create()); }},
        {"CheckBox", [] { return static_cast<Widget*>(CheckBox::create()); }},
        {"ImageView", [] { return static_cast<Widget*>(ImageView::create()); }},
        {"Text", [] { return static_cast<Widget*>(Text::create()); }},
        {"TextAtlas", [] { return static_cast<Widget*>(TextAtlas::create()); }},
        {"TextBMFont", [] { return static_cast<Widget*>(TextBMFont::create()); }},
        {"TextField", [] { return static_cast<Widget*>(TextField::create()); }},
        {"LoadingBar", [] { return static_cast<Widget*>(LoadingBar::create()); }},
        {"Slider", [] { return static_cast<Widget*>(Slider::create()); }},
        {"ScrollView", [] { return static_cast<Widget*>(ScrollView::create()); }},
        {"ListView", [] { return static_cast<Widget*>(ListView::create()); }},
        {"PageView", [] { return static_cast<Widget*>(PageView::create()); }},
    };
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : it->second();
}

} // namespace

// One document's walk. The reader is retained while it runs: a callback may
// destroy the shared instance.
class WidgetLoader
{
public:
    WidgetLoader(GUIReader& reader, const std::string& fileName) : _reader(reader), _fileName(fileName)
    {
        _reader.retain();
    }
    ~WidgetLoader() { _reader.release(); }

    // Gives the root widget autoreleased, or null when the document or its root cannot be used.
    Widget* load(const char* text, size_t length);

private:
    Widget* readWidget(const Json& description, const std::string& where, int depth);
    void readClassMembers(Widget* widget, const DocumentFields& fields);
    void readCommonMembers(Widget* widget, const DocumentFields& fields);
    void readLayoutParameter(Widget* widget, const DocumentFields& fields);
    void applyCustomProperty(const std::string& className, Widget* widget, const DocumentFields& fields);
    // The path of a texture member below the document's folder; "" when
    // absent, malformed or missing (the last two logged).
    std::string texture(const DocumentFields& fields, FieldKey key) const;

    GUIReader& _reader;
    std::string _fileName;
    // Set by load before the first widget is read, as texture() builds every path from it.
    std::string _folder;
    // Counts descriptions over the whole tree, including those that later turn out to have no
    // usable class.
    int _widgets = 0;
    // The widgets being built, outermost first: none may become a child.
    std::vector<Widget*> _building;
};

Widget* WidgetLoader::load(const char* text, size_t length)
{
    // Must live until the end of load: the JSON values passed down the walk, and to callbacks,
    // point into it. A load started by a callback finds the kept room in use and gets its own.
    StudioDocument room(length);
    rapidjson::Document& document = room.get();
    // A widget level takes two levels of JSON, its object and its children list, so this bound
    // leaves a tree of kMaxDepth widgets room for nested members. A tree a little too deep still
    // parses, and forEachChild leaves out just the part below the limit.
    if (!room.parse(text, length, GUIReader::kMaxDocumentBytes, GUIReader::kMaxDepth * 4 + 8, kReader, _fileName))
        return nullptr;
    DocumentFields top(document, kReader, _fileName, "document");
    const Json* root = top.find("widget");
    if (!root) {
        top.skip("no widget");
        return nullptr;
    }
    _folder = folderOf(_fileName);
    // A nested load on the same reader sets this again, so the walk itself relies on its own
    // _folder.
    _reader.setFilePath(_folder);
    Size designSize;
    // Stored before the tree is built, so the size stays known even if the root widget then fails.
    if (top.size("designSize", &designSize))
        _reader.storeFileDesignSize(_fileName.c_str(), designSize);

    Widget* widget = readWidget(*root, "widget", 0);
    if (!widget)
        return nullptr;
    // Comes after the tree is complete, since the animation reader is given the finished root. It
    // gets the whole document, not just this member.
    if (top.find("animation")) {
        if (_reader.getAnimationReader())
            _reader.getAnimationReader()(_fileName, document, widget);
        else
            top.skip("no action reader: animation left out");
    }
    // Passes the reference taken by readWidget to the autorelease pool. Until here it kept the
    // widget alive through the callbacks.
    widget->autorelease();
    return widget;
}

// Gives the widget retained (balanced by the caller), or null.
Widget* WidgetLoader::readWidget(const Json& description, const std::string& where, int depth)
{
    if (!description.IsObject()) {
        log("%s: %s: %s: not a widget", kReader, _fileName.c_str(), where.c_str());
        return nullptr;
    }
    DocumentFields fields(description, kReader, _fileName, where);
    // Counted before the class is looked at, so a document full of unusable descriptions runs into
    // the limit as well.
    if (!fields.admit(&_widgets, GUIReader::kMaxWidgets, "widgets"))
        return nullptr;
    std::string className;
    if (!fields.string("class", &className)) {
        fields.skip("no class");
        return nullptr;
    }
    // Built-in names go first: a type registered under "Button", say, is not reached from here.
    Widget* widget = createBuiltIn(className);
    if (!widget) {
        Ref* made = ObjectFactory::getInstance()->createObject(className);
        // A cast of null stays null, so `made` is tested first to tell an unknown class from one
        // that is not a widget.
        widget = dynamic_cast<Widget*>(made);
        if (!made) {
            log("%s: %s: %s: unknown class '%s'", kReader, _fileName.c_str(), where.c_str(), className.c_str());
            return nullptr;
        }
        if (!widget) {
            log("%s: %s: %s: class '%s' made no widget", kReader, _fileName.c_str(), where.c_str(), className.c_str());
            return nullptr;
        }
    }
    // Held while the walk (and any callback) works on it.
    widget->retain();
    // Stays on the stack while its children are read, so a creator that hands back this widget or
    // one of its ancestors is caught below instead of forming a cycle.
    _building.push_back(widget);
    // Class members come before the common ones, so a "size" in the document is applied after
    // textures and text have been set.
    readClassMembers(widget, fields);
    readCommonMembers(widget, fields);
    readLayoutParameter(widget, fields);

    // The root has depth 0 and each child one more. Paths grow with the index: the third child of
    // the first child of "widget" is logged as "widget/0/2".
    fields.forEachChild(depth, GUIReader::kMaxDepth, [&](const Json& item, const std::string& path) {
        Widget* child = readWidget(item, path, depth + 1);
        if (!child)
            return;
        // A creator may hand back a widget that already has a place.
        if (child->getParent() || std::find(_building.begin(), _building.end(), child) != _building.end())
            log("%s: %s: %s: a child is already in a tree", kReader, _fileName.c_str(), where.c_str());
        else
            widget->addChild(child);
        // Balances the retain in the inner readWidget. After addChild the parent holds its own
        // reference; a refused child is let go here.
        child->release();
    });
    _building.pop_back();
    // Runs after the children are in place, so a callback sees the whole subtree, and the
    // callbacks of children run before their parent's.
    applyCustomProperty(className, widget, fields);
    return widget;
}

std::string WidgetLoader::texture(const DocumentFields& fields, FieldKey key) const
{
    return fields.resource(key, _folder);
}

// Applies the members that belong to the widget's class. The tests for Layout, ScrollView and
// ListView stand apart because one widget can pass several of them: a list also takes the scroll
// and layout members. The rest is one chain, where the first match ends the search. The locals are
// shared between members and hold a fresh value only when the accessor before has answered true.
void WidgetLoader::readClassMembers(Widget* widget, const DocumentFields& f)
{
    std::string text;
    std::string path;
    bool flag = false;
    int number = 0;
    float value = 0;
    Rect insets;
    Size size;
    Color3B color;
    Color4B color4;

    // A plain widget has no members of a kind; most of a document's widgets are.
    if (typeid(*widget) == typeid(Widget))
        return;
    if (auto* layout = dynamic_cast<Layout*>(widget)) {
        // The bounds limit the number before it is cast to the enum, here and in the like cases
        // below. A number outside them is logged and the widget keeps its setting.
        if (f.integer("layoutType", &number, 0, 3))
            layout->setLayoutType(static_cast<Layout::Type>(number));
        if (f.boolean("clipping", &flag))
            layout->setClippingEnabled(flag);
        if (f.integer("backgroundColorType", &number, 0, 2))
            layout->setBackGroundColorType(static_cast<Layout::BackGroundColorType>(number));
        Color3B end;
        // With both colours the two-colour overload is used, with the first alone the plain one.
        // An end colour without a backgroundColor is not looked at.
        if (f.color3("backgroundColor", &color)) {
            if (f.color3("backgroundEndColor", &end))
                layout->setBackGroundColor(color, end);
            else
                layout->setBackGroundColor(color);
        }
        if (f.integer("backgroundOpacity", &number, 0, 255))
            layout->setBackGroundColorOpacity(static_cast<uint8_t>(number));
        // An empty path stands for absent, malformed or missing alike, and the current image is
        // then left alone.
        if (!(path = texture(f, "backgroundImage")).empty())
            layout->setBackGroundImage(path);
    }
    if (auto* scroll = dynamic_cast<ScrollView*>(widget)) {
        if (f.size("innerSize", &size))
            scroll->setInnerContainerSize(size);
        if (f.integer("direction", &number, 0, 3))
            scroll->setDirection(static_cast<ScrollView::Direction>(number));
        if (f.boolean("bounce", &flag))
            scroll->setBounceEnabled(flag);
    }
    if (auto* list = dynamic_cast<ListView*>(widget)) {
        if (f.number("itemsMargin", &value, 0, 1e6))
            list->setItemsMargin(value);
        if (f.integer("gravity", &number, 0, 5))
            list->setGravity(static_cast<ListView::Gravity>(number));
    }
    if (auto* button = dynamic_cast<Button*>(widget)) {
        if (f.boolean("scale9", &flag))
            button->setScale9Enabled(flag);
        if (!(path = texture(f, "normal")).empty())
            button->loadTextureNormal(path);
        if (!(path = texture(f, "pressed")).empty())
            button->loadTexturePressed(path);
        if (!(path = texture(f, "disabled")).empty())
            button->loadTextureDisabled(path);
        if (f.rect("capInsets", &insets))
            button->setCapInsets(insets);
        if (f.string("title", &text))
            button->setTitleText(text);
        if (f.color3("titleColor", &color))
            button->setTitleColor(color);
        if (f.number("titleFontSize", &value, 1, 1024))
            button->setTitleFontSize(value);
        if (f.string("titleFontName", &text))
            button->setTitleFontName(text);
    } else if (auto* box = dynamic_cast<CheckBox*>(widget)) {
        if (!(path = texture(f, "background")).empty())
            box->loadTextureBackGround(path);
        if (!(path = texture(f, "backgroundSelected")).empty())
            box->loadTextureBackGroundSelected(path);
        if (!(path = texture(f, "cross")).empty())
            box->loadTextureFrontCross(path);
        if (!(path = texture(f, "backgroundDisabled")).empty())
            box->loadTextureBackGroundDisabled(path);
        if (!(path = texture(f, "crossDisabled")).empty())
            box->loadTextureFrontCrossDisabled(path);
        if (f.boolean("selected", &flag))
            box->setSelected(flag);
    } else if (auto* image = dynamic_cast<ImageView*>(widget)) {
        if (f.boolean("scale9", &flag))
            image->setScale9Enabled(flag);
        if (!(path = texture(f, "texture")).empty())
            image->loadTexture(path);
        if (f.rect("capInsets", &insets))
            image->setCapInsets(insets);
    } else if (auto* label = dynamic_cast<Text*>(widget)) {
        if (f.string("fontName", &text))
            label->setFontName(text);
        if (f.integer("fontSize", &number, 1, 1024))
            label->setFontSize(number);
        if (f.string("text", &text))
            label->setString(text);
        if (f.color4("textColor", &color4))
            label->setTextColor(color4);
        if (f.size("areaSize", &size))
            label->setTextAreaSize(size);
        if (f.integer("hAlign", &number, 0, 2))
            label->setTextHorizontalAlignment(static_cast<TextHAlignment>(number));
        if (f.integer("vAlign", &number, 0, 2))
            label->setTextVerticalAlignment(static_cast<TextVAlignment>(number));
    } else if (auto* atlas = dynamic_cast<TextAtlas*>(widget)) {
        int width = 0;
        int height = 0;
        std::string start;
        path = texture(f, "charMap");
        // Tested left to right up to the first failure, so setProperty gets either a complete set
        // or no call at all.
        if (!path.empty() && f.integer("itemWidth", &width, 1, 4096) && f.integer("itemHeight", &height, 1, 4096)
            && f.string("startChar", &start) && start.size() == 1) {
            // Optional: `text` is still empty at this point, so without the member the atlas
            // starts with no text.
            f.string("text", &text);
            atlas->setProperty(text, path, width, height, start);
        } else if (f.find("charMap")) {
            f.skip("a character map needs charMap, itemWidth, itemHeight and a one-letter startChar");
        }
    } else if (auto* bitmap = dynamic_cast<TextBMFont*>(widget)) {
        if (!(path = texture(f, "fnt")).empty())
            bitmap->setFntFile(path);
        if (f.string("text", &text))
            bitmap->setString(text);
    } else if (auto* field = dynamic_cast<TextField*>(widget)) {
        if (f.string("fontName", &text))
            field->setFontName(text);
        if (f.integer("fontSize", &number, 1, 1024))
            field->setFontSize(number);
        if (f.string("placeholder", &text))
            field->setPlaceHolder(text);
        if (f.string("text", &text))
            field->setString(text);
        // A good maxLength also switches the limit on; there is no member for that alone. The
        // upper bound is 1048576.
        if (f.integer("maxLength", &number, 1, 1 << 20)) {
            field->setMaxLengthEnabled(true);
            field->setMaxLength(number);
        }
        if (f.boolean("password", &flag))
            field->setPasswordEnabled(flag);
    } else if (auto* bar = dynamic_cast<LoadingBar*>(widget)) {
        if (!(path = texture(f, "texture")).empty())
            bar->loadTexture(path);
        if (f.integer("direction", &number, 0, 1))
            bar->setDirection(static_cast<LoadingBar::Direction>(number));
        if (f.number("percent", &value, 0, 100))
            bar->setPercent(value);
    } else if (auto* slider = dynamic_cast<Slider*>(widget)) {
        if (!(path = texture(f, "bar")).empty())
            slider->loadBarTexture(path);
        if (!(path = texture(f, "progressBar")).empty())
            slider->loadProgressBarTexture(path);
        if (!(path = texture(f, "ball")).empty())
            slider->loadSlidBallTextureNormal(path);
        if (!(path = texture(f, "ballPressed")).empty())
            slider->loadSlidBallTexturePressed(path);
        if (f.integer("percent", &number, 0, 100))
            slider->setPercent(number);
    }
}

// Applies the members that any widget can have, whatever its class.
void WidgetLoader::readCommonMembers(Widget* widget, const DocumentFields& f)
{
    Size size;
    bool flag = false;
    int number = 0;
    std::string text;
    if (f.size("size", &size)) {
        // Turned off first: a widget that fits itself to its content could otherwise drop the size
        // given here.
        widget->ignoreContentAdaptWithSize(false);
        widget->setContentSize(size);
    }
    f.applyNodeMembers(widget);
    if (f.boolean("touchEnabled", &flag))
        widget->setTouchEnabled(flag);
    if (f.boolean("enabled", &flag))
        widget->setEnabled(flag);
    if (f.boolean("flippedX", &flag))
        widget->setFlippedX(flag);
    if (f.boolean("flippedY", &flag))
        widget->setFlippedY(flag);
    if (f.integer("actionTag", &number))
        widget->setActionTag(number);
    if (f.string("callbackName", &text))
        widget->setCallbackName(text);
    if (f.string("callbackType", &text))
        widget->setCallbackType(text);
}

// Reads how a parent layout should place this widget. Without a usable type the widget gets no
// parameter; other bad members are logged and skipped, and the parameter is still set.
void WidgetLoader::readLayoutParameter(Widget* widget, const DocumentFields& f)
{
    const Json* json = f.find("layoutParameter");
    if (!json)
        return;
    if (!json->IsObject()) {
        f.bad("layoutParameter");
        return;
    }
    // Keeps a pointer to `f` to spell out its place in log lines, for example
    // "widget/0/layoutParameter", so it must not outlive it.
    DocumentFields p(*json, f, "layoutParameter");
    std::string type;
    // An absent type, one that is not a string and an unknown word all end here.
    if (!p.string("type", &type) || (type != "linear" && type != "relative")) {
        p.skip("type must be \"linear\" or \"relative\"");
        return;
    }
    LayoutParameter* parameter = nullptr;
    int number = 0;
    std::string name;
    if (type == "linear") {
        auto* linear = LinearLayoutParameter::create();
        if (p.integer("gravity", &number, 0, 6))
            linear->setGravity(static_cast<LinearLayoutParameter::LinearGravity>(number));
        parameter = linear;
    } else {
        auto* relative = RelativeLayoutParameter::create();
        // align, name and relativeTo are read for the relative type only; in a linear parameter
        // they are ignored without a log line.
        if (p.integer("align", &number, 0, 21))
            relative->setAlign(static_cast<RelativeLayoutParameter::RelativeAlign>(number));
        if (p.string("name", &name))
            relative->setRelativeName(name);
        if (p.string("relativeTo", &name))
            relative->setRelativeToWidgetName(name);
        parameter = relative;
    }
    // Taken as a whole or not at all: for [1, 2, "x", 4] the first two are already written here,
    // but setMargin is not called.
    float margin[4] = {0, 0, 0, 0};
    if (const Json* m = p.find("margin")) {
        bool good = m->IsArray() && m->Size() == 4;
        // `good` is part of the condition, so nothing is indexed unless the value is an array of
        // four.
        for (rapidjson::SizeType i = 0; good && i < 4; ++i) {
            good = (*m)[i].IsNumber() && std::abs((*m)[i].GetDouble()) <= 1e9;
            if (good)
                margin[i] = static_cast<float>((*m)[i].GetDouble());
        }
        if (good)
            parameter->setMargin(Margin(margin[0], margin[1], margin[2], margin[3]));
        else
            p.bad("margin");
    }
    widget->setLayoutParameter(parameter);
}

// Hands the "customProperty" object to the callback registered for the class name. The callback
// must not keep a reference to it, as the document is freed at the end of the load.
void WidgetLoader::applyCustomProperty(const std::string& className, Widget* widget, const DocumentFields& f)
{
    const Json* options = f.find("customProperty");
    if (!options)
        return;
    if (!options->IsObject()) {
        f.bad("customProperty");
        return;
    }
    // Looked up now: an earlier callback may have replaced the entries.
    GUIReader::ParseObjectMap& objects = _reader.getParseObjectMap();
    GUIReader::ParseCallBackMap& callbacks = _reader.getParseCallBackMap();
    auto object = objects.find(className);
    auto callback = callbacks.find(className);
    // Both an object and a callback are needed; with one of them missing the properties are passed
    // over silently.
    if (object == objects.end() || callback == callbacks.end() || !object->second || !callback->second)
        return;
    // Copied out of the maps before the call, because the callback may change them and leave the
    // iterators stale.
    Ref* target = object->second;
    const SEL_ParseEvent selector = callback->second;
    (target->*selector)(className, widget, *options);
}

// ---------------------------------------------------------------------------

GUIReader::GUIReader()
    : _animationReader([](const std::string& fileName, const rapidjson::Value& document, Widget* root) {
          // The manager is looked up at each call and not when the reader is made.
          ActionManagerEx::getInstance()->initWithDictionary(fileName.c_str(), document, root);
      })
{
}

// Makes the reader on first use, and a new one after destroyInstance, so a pointer from before
// that call should not be kept.
GUIReader* GUIReader::getInstance()
{
    if (!sharedReader)
        sharedReader = new GUIReader();
    return sharedReader;
}

void GUIReader::destroyInstance()
{
    // Released and not deleted: during a load the loader's reference keeps the reader alive until
    // the walk ends.
    if (sharedReader)
        sharedReader->release();
    sharedReader = nullptr;
}

Widget* GUIReader::widgetFromJsonText(const std::string& text, const std::string& fileName)
{
    // Counted over all instances: a callback may replace the shared one.
    static int nestedLoads = 0;
    // A callback may load another document from within a load, which goes deeper into the call
    // stack each time. The outermost load sees a count of 0, so kMaxNestedLoads loads can be open
    // at once and one more is refused.
    if (nestedLoads >= kMaxNestedLoads) {
        log("%s: %s: loads nested too deep", kReader, fileName.c_str());
        return nullptr;
    }
    ++nestedLoads;
    // The loader is a temporary, so its reference to the reader ends with this statement. If a
    // callback destroyed the instance, this object may be gone afterwards, and the lines below
    // touch only a static and a local.
    Widget* widget = WidgetLoader(*this, fileName).load(text.data(), text.size());
    --nestedLoads;
    return widget;
}

Widget* GUIReader::widgetFromJsonFile(const char* fileName)
{
    // A std::string must not be made from null, so a null name is taken as an empty one.
    const std::string name = fileName ? fileName : "";
    std::string text;
    return readStudioFile(name, kMaxDocumentBytes, kReader, &text) ? widgetFromJsonText(text, name) : nullptr;
}

// Checks the header, inflates the text and goes on as for plain JSON. `length` covers header and
// stream together.
Widget* GUIReader::widgetFromBinaryData(const unsigned char* bytes, size_t length, const std::string& fileName)
{
    // The length is tested first, so the comparison and the reads of bytes 4 to 7 stay inside the
    // buffer.
    if (length < kBinaryHeader || std::memcmp(bytes, kBinaryMagic, sizeof kBinaryMagic) != 0) {
        log("%s: %s: not a binary UI document", kReader, fileName.c_str());
        return nullptr;
    }
    // Widened before shifting, as a byte of 128 or more moved up by 24 would overflow an int.
    // Bytes 0, 0, 1, 44 give 256 + 44 = 300.
    const size_t textLength = (size_t(bytes[4]) << 24) | (size_t(bytes[5]) << 16) | (size_t(bytes[6]) << 8) | bytes[7];
    // Refused before inflating, since this number, taken from the file, is the limit handed to
    // inflateBounded.
    if (textLength > kMaxDocumentBytes) {
        log("%s: %s: too large", kReader, fileName.c_str());
        return nullptr;
    }
    std::vector<unsigned char> text;
    // A stream that ends early counts as damaged too: the text must have exactly the length the
    // header names.
    if (!ZipUtils::inflateBounded(bytes + kBinaryHeader, length - kBinaryHeader, textLength, &text)
        || text.size() != textLength) {
        log("%s: %s: damaged binary UI document", kReader, fileName.c_str());
        return nullptr;
    }
    return widgetFromJsonText(std::string(text.begin(), text.end()), fileName);
}

// The reverse of widgetFromBinaryData; gives an empty string when zlib reports an error. The text
// is not checked to be JSON.
std::string GUIReader::binaryFromJsonText(const std::string& text)
{
    // The most zlib can need for this length, so the buffer is large enough before the real size
    // is known.
    uLongf size = compressBound(uLong(text.size()));
    std::string out(kBinaryHeader + size, '\0');
    std::memcpy(&out[0], kBinaryMagic, sizeof kBinaryMagic);
    // Shifts of 24, 16, 8 and 0 write the highest byte first, matching the reading side.
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<char>((text.size() >> (24 - 8 * i)) & 0xff);
    // `size` goes in as the room available and comes out as the bytes written, which the resize
    // below cuts the buffer to.
    if (compress2(reinterpret_cast<Bytef*>(&out[kBinaryHeader]), &size, reinterpret_cast<const Bytef*>(text.data()),
                  uLong(text.size()), Z_BEST_COMPRESSION)
        != Z_OK)
        return std::string();
    out.resize(kBinaryHeader + size);
    return out;
}

Widget* GUIReader::widgetFromBinaryFile(const char* fileName)
{
    const std::string name = fileName ? fileName : "";
    std::string bytes;
    // The limit here is on the packed file; widgetFromBinaryData applies it again to the unpacked
    // text.
    if (!readStudioFile(name, kMaxDocumentBytes, kReader, &bytes))
        return nullptr;
    return widgetFromBinaryData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name);
}

// Turns one to four dotted parts of one or two digits into a number that compares in version
// order. "1.2.3" goes 1, 102, 10203 and is padded to 1020300, so it sorts below "1.10", which
// gives 1100000. Malformed text gives 0, the same as "0". The largest result, 99999999, fits an
// int.
int GUIReader::getVersionInteger(const char* str)
{
    if (!str || !*str)
        return 0;
    int version = 0;
    int parts = 0;
    const char* p = str;
    while (true) {
        // Each part must start with a digit, which turns away "1..2", a trailing dot and a sign.
        if (*p < '0' || *p > '9')
            return 0;
        int part = 0;
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
            // A third digit would spill into the part before it, so "1.100" gives 0 as a whole.
            if (++digits > 2)
                return 0;
            part = part * 10 + (*p - '0');
        }
        if (++parts > 4)
            return 0;
        version = version * 100 + part;
        if (*p == '\0')
            break;
        if (*p++ != '.')
            return 0;
    }
    for (; parts < 4; ++parts)
        version *= 100;
    return version;
}

void GUIReader::registerTypeAndCallBack(const std::string& classType, ObjectFactory::Instance instance, Ref* object,
                                        SEL_ParseEvent callBack)
{
    // A null function is passed on as an empty InstanceFunc.
    registerTypeAndCallBack(classType, instance ? ObjectFactory::InstanceFunc(instance) : nullptr, object, callBack);
}

// Registers the creator under the class name along with the object and callback for its custom
// properties. A null object or callback leaves an earlier entry for that name in place.
void GUIReader::registerTypeAndCallBack(const std::string& classType, const ObjectFactory::InstanceFunc& instance,
                                        Ref* object, SEL_ParseEvent callBack)
{
    ObjectFactory::getInstance()->registerType(ObjectFactory::TInfo(classType, instance));
    if (object)
        _mapObject[classType] = object;
    if (callBack)
        _mapParseSelector[classType] = callBack;
}

void GUIReader::storeFileDesignSize(const char* fileName, const Size& size)
{
    // A second load of the same name replaces the size.
    _designSizes[fileName ? fileName : ""] = size;
}

Size GUIReader::getFileDesignSize(const char* fileName) const
{
    auto it = _designSizes.find(fileName ? fileName : "");
    // A file whose size was not stored gives a default Size, which callers cannot tell from one
    // stored with that value.
    return it == _designSizes.end() ? Size() : it->second;
}

} // namespace cocostudio
