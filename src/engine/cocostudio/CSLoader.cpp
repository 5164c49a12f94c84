/*
 * Builds trees of nodes from JSON or binary documents and ties widgets to callback functions. A
 * load goes from loadFile through NodeTreeReader::readFile and parse to readNode, which creates a
 * node from the loader's class table, applies its properties from a table of setters and then
 * descends into its children. A project node opens another file with a reader of its own, while
 * one Shared record carries the limits and the chain of open files through the whole load. A bad
 * property, child or resource is logged and left out and the rest is still read; the result is
 * null when the document or its root node cannot be read. Widgets only store callback names while
 * loading, and bindCallback connects them afterwards.
 */
#include "engine/cocostudio/CSLoader.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/2d/Layer.h"
#include "engine/2d/Sprite.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/cocostudio/NodeTreeBinary.h"
#include "engine/cocostudio/timeline/ActionTimelineCache.h"
#include "engine/cocostudio/timeline/Timeline.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UICheckBox.h"
#include "engine/ui/UIImageView.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UIListView.h"
#include "engine/ui/UILoadingBar.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIScrollView.h"
#include "engine/ui/UISlider.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextField.h"

namespace cocos2d {

using Json = rapidjson::Value;

namespace {

// Made on the first getInstance() and never freed here, so pointers handed out earlier stay valid.
CSLoader* sharedLoader = nullptr;
// Belongs to the file rather than to a loader, so destroyInstance() leaves it in place.
CSLoader::CallbackLocator callbackLocator;

// Containers of a node tree nest twice per level (the node, its children).
constexpr unsigned kMaxJsonNesting = CSLoader::kMaxDepth * 2 + 8;
// Coordinates, sizes and scales beyond this are taken for damage.
constexpr double kMaxMagnitude = 1e7;
// Key frames of the nested files' timelines one load may copy: one file
// used by many project nodes must not multiply its timeline without end.
constexpr size_t kMaxNestedTimelineFrames = 1000000;

// Leaves `out` untouched on failure. The finite test has to stand on its own, because a comparison
// with NaN is false and would let it through.
bool number(const Json& json, float* out)
{
    if (!json.IsNumber() || !std::isfinite(json.GetDouble()) || std::fabs(json.GetDouble()) > kMaxMagnitude)
        return false;
    *out = static_cast<float>(json.GetDouble());
    return true;
}

// Fractions are accepted and cut towards zero, so 3.9 becomes 3 and -2.5 becomes -2. The bound is
// checked before the cast, which is undefined for a double that does not fit an int.
bool integer(const Json& json, int* out)
{
    if (!json.IsNumber() || !std::isfinite(json.GetDouble()) || std::fabs(json.GetDouble()) > 2147483647.0)
        return false;
    *out = static_cast<int>(json.GetDouble());
    return true;
}

// Takes exactly two numbers. When the second one is bad, x has already been written, so callers
// must not use `out` after a false.
bool pair(const Json& json, Vec2* out)
{
    return json.IsArray() && json.Size() == 2 && number(json[0], &out->x) && number(json[1], &out->y);
}

// Out-of-range values are clamped rather than refused: 300 becomes 255, -5 becomes 0, and 127.9 is
// cut to 127. Only what number() turns down, such as a magnitude above kMaxMagnitude, fails.
bool byte(const Json& json, uint8_t* out)
{
    float value = 0;
    if (!number(json, &value))
        return false;
    *out = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
    return true;
}

bool color(const Json& json, Color3B* out)
{
    return json.IsArray() && json.Size() == 3 && byte(json[0], &out->r) && byte(json[1], &out->g)
        && byte(json[2], &out->b);
}

// Copies by length instead of up to the first NUL, so safeRelativeName can still see a NUL inside
// a resource name.
bool text(const Json& json, std::string* out)
{
    if (!json.IsString())
        return false;
    out->assign(json.GetString(), json.GetStringLength());
    return true;
}

// An empty folder stays empty; adding a slash would turn it into the root directory.
std::string withSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Keeps the trailing slash, so a name can be appended directly: "ui/menu.json" gives "ui/", and
// "menu.json" gives an empty string.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A resource name may only go down from where it is looked up.
bool safeRelativeName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos
        || name.find('\0') != std::string::npos)
        return false;
    // Walks the segments between slashes and refuses one that is exactly "..": "a/../b" fails,
    // while "a..b" passes.
    size_t start = 0;
    // With a trailing slash `start` ends equal to the size; that last, empty segment is still a
    // legal position for compare().
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            slash = name.size();
        if (name.compare(start, slash - start, "..") == 0 && slash - start == 2)
            return false;
        start = slash + 1;
    }
    return true;
}

// Case counts, so "menu.CSB" does not end with ".csb". The length is tested first because the
// unsigned subtraction would wrap for a shorter text.
bool endsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::char_traits<char>::length(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Gives the create functions, which return different types, the single signature that the class
// table stores.
template <class T>
Node* make()
{
    return T::create();
}

} // namespace

// Reads one document's "node" object into a tree; nested project files are
// read by readers of their own that share the node count and the chain of
// open files.
class NodeTreeReader
{
public:
    // One record per load, made by loadFile or loadNodeWithContent and passed by reference to the
    // nested readers, so the limits apply to the load as a whole and not to each file.
    struct Shared
    {
        // Points at the caller's function, which has to outlive the load. The pointer is always
        // set, but the function behind it may be empty.
        const CSLoader::NodeLoadCallback* callback;
        // Counts attempted nodes, so a refused description uses up the limit as well.
        int nodes = 0;
        // Full paths from the outermost file to the one being read. It is a stack and not a
        // history, so files already finished are not in it.
        std::vector<std::string> openFiles;
        // Frames of the nested timelines counted so far, including those of the one that went over
        // the limit.
        size_t timelineFrames = 0;
    };

    // `folder` has to be empty or end in a slash, since resource() puts names directly behind it.
    NodeTreeReader(CSLoader& loader, Shared& shared, std::string documentName, std::string folder)
        : _loader(loader), _shared(shared), _documentName(std::move(documentName)), _folder(std::move(folder))
    {
    }

    // `depth` is the nesting level of the node that the document's tree
    // stands for: a nested file's nodes count on from their project node.
    Node* readDocument(const Json& document, int depth = 0)
    {
        if (!document.IsObject()) {
            skip("document", "not an object");
            return nullptr;
        }
        auto node = document.FindMember("node");
        if (node == document.MemberEnd() || !node->value.IsObject()) {
            skip("document", "no node object");
            return nullptr;
        }
        return readNode(node->value, "node", depth);
    }

    // Reads a whole file of the given form into a tree.
    // `hasTimeline`, when given, tells whether the document has a timeline.
    static Node* readFile(CSLoader& loader, Shared& shared, const std::string& fullPath, CSLoader::Form form,
                          const std::string& folder, int depth = 0, bool* hasTimeline = nullptr);

    // Parses or decodes a document held in memory.
    static bool parse(const std::string& name, const char* data, size_t size, CSLoader::Form form,
                      rapidjson::Document& document);

private:
    // What a property reader tells readProperties, which turns the two failures into log lines.
    enum class Result
    {
        // Also returned when a resource could not be found: resource() has logged that already,
        // and BadValue would add a second line for the same fault.
        Applied,
        BadValue,
        WrongClass
    };
    using Property = Result (*)(NodeTreeReader&, Node*, const Json&);

    // Only writes the log line. The caller itself has to return or continue to leave the thing
    // out.
    void skip(const std::string& where, const std::string& what) const
    {
        log("CSLoader: %s: %s: %s", _documentName.c_str(), where.c_str(), what.c_str());
    }

    Node* readNode(const Json& description, const std::string& where, int depth);
    // The nested file's tree; `timelineFile` gets the file's path when it
    // has a timeline.
    Node* readProjectNode(const Json& description, const std::string& where, int depth, std::string* timelineFile);
    void runNestedTimeline(Node* node, const std::string& file, const std::string& where);
    void readProperties(Node* node, const Json& description, const std::string& where);
    void readChildren(Node* node, const Json& children, const std::string& where, int depth);
    std::string resource(const Json& json, const std::string& where);

    static const std::unordered_map<std::string, Property>& properties();

    // Applies `apply` to the node as a T, or reports the wrong class.
    template <class T, class Apply>
    static Result as(Node* node, Apply apply)
    {
        // The cast also accepts classes derived from T, so a property of a base widget works on
        // its subclasses.
        T* typed = dynamic_cast<T*>(node);
        if (!typed)
            return Result::WrongClass;
        // `apply` returns false for a value it cannot use, and must do so before changing the
        // widget.
        return apply(typed) ? Result::Applied : Result::BadValue;
    }

    // A texture property: a resource name loaded by `load`.
    template <class T, void (T::*Load)(const std::string&, ui::Widget::TextureResType)>
    static Result texture(NodeTreeReader& reader, Node* node, const Json& json)
    {
        return as<T>(node, [&](T* widget) {
            if (!json.IsString())
                return false;
            // An empty path means that resource() has logged the reason; the widget then keeps the
            // texture it has.
            const std::string path = reader.resource(json, reader._where);
            if (!path.empty())
                (widget->*Load)(path, ui::Widget::TextureResType::LOCAL);
            return true;
        });
    }

    // Used for its class table, so classes are looked up in the loader that started the load, in
    // nested files too.
    CSLoader& _loader;
    Shared& _shared;
    std::string _documentName;
    std::string _folder;
    std::string _where; // the node being read, for the property readers' log lines
};

// Shared by node trees and timelines. `name` serves only the log lines, and the size limit is
// checked before either decoder sees the data.
bool NodeTreeReader::parse(const std::string& name, const char* data, size_t size, CSLoader::Form form,
                           rapidjson::Document& document)
{
    if (size > CSLoader::kMaxDocumentBytes) {
        log("CSLoader: %s: document larger than %u bytes", name.c_str(),
            static_cast<unsigned>(CSLoader::kMaxDocumentBytes));
        return false;
    }
    // Only Form::Either lets the content decide. Form::Binary goes to the binary decoder whatever
    // the data looks like, so JSON text under a binary name is refused, and Form::Json does not
    // try the binary decoder.
    const bool binary = isNodeTreeBinary(data, size);
    if (form == CSLoader::Form::Binary || (form == CSLoader::Form::Either && binary)) {
        std::string error;
        if (!decodeNodeTreeBinary(data, size, document, kMaxJsonNesting, &error)) {
            log("CSLoader: %s: not a binary node tree (%s)", name.c_str(), error.c_str());
            return false;
        }
        return true;
    }
    const rapidjson::ParseResult parsed = parseJson(document, data, size, kMaxJsonNesting);
    if (!parsed) {
        log("CSLoader: %s: not a JSON document (error %d at %d)", name.c_str(), static_cast<int>(parsed.Code()),
            static_cast<int>(parsed.Offset()));
        return false;
    }
    return true;
}

// Returns null when the file cannot be read or parsed or its root node is refused. On the first
// two `hasTimeline` is not written, so the caller has to set it to false beforehand.
Node* NodeTreeReader::readFile(CSLoader& loader, Shared& shared, const std::string& fullPath, CSLoader::Form form,
                               const std::string& folder, int depth, bool* hasTimeline)
{
    const Data data = FileUtils::getInstance()->getDataFromFile(fullPath);
    if (data.isNull()) {
        log("CSLoader: cannot read '%s'", fullPath.c_str());
        return nullptr;
    }
    rapidjson::Document document;
    if (!parse(fullPath, reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()), form,
               document))
        return nullptr;
    // The path stays on the chain exactly while the document is read, which is how project nodes
    // inside it notice that they include it. A return added before the matching pop would leave
    // the file marked as open.
    shared.openFiles.push_back(fullPath);
    NodeTreeReader reader(loader, shared, fullPath, folder);
    Node* root = reader.readDocument(document, depth);
    shared.openFiles.pop_back();
    // Testing `root` first matters: a root exists only if the document is an object, and HasMember
    // may be called on nothing else.
    if (hasTimeline)
        *hasTimeline = root && document.HasMember("timeline") && document["timeline"].IsObject();
    return root;
}

// Creates the node, applies its properties, starts a nested timeline, adds the children and only
// then calls the callback. Null means that the node and everything below it are left out.
Node* NodeTreeReader::readNode(const Json& description, const std::string& where, int depth)
{
    if (!description.IsObject()) {
        skip(where, "not a node");
        return nullptr;
    }
    if (++_shared.nodes > CSLoader::kMaxNodes) {
        // The counter keeps rising for the nodes left out, so this equality holds once per load
        // and the log gets one line instead of thousands.
        if (_shared.nodes == CSLoader::kMaxNodes + 1)
            skip(where, "too many nodes; the rest are left out");
        return nullptr;
    }
    auto className = description.FindMember("class");
    if (className == description.MemberEnd() || !className->value.IsString()) {
        skip(where, "no class");
        return nullptr;
    }
    const std::string name = className->value.GetString();
    Node* node = nullptr;
    std::string timelineFile;
    // Handled apart from the class table, because the node comes out of another file and its class
    // is whatever the root there has.
    if (name == "ProjectNode") {
        node = readProjectNode(description, where, depth, &timelineFile);
    } else {
        auto factory = _loader._classes.find(name);
        if (factory == _loader._classes.end()) {
            skip(where, "unknown class '" + name + "'");
            return nullptr;
        }
        node = factory->second();
    }
    if (!node)
        return nullptr;
    // Has to come before the nested timeline, which takes over the node's tag. For a project node
    // these values are laid over those the nested file gave its root.
    readProperties(node, description, where);
    if (!timelineFile.empty())
        runNestedTimeline(node, timelineFile, where);
    // Children listed under a project node are added to the nested root, next to the ones from its
    // own file.
    if (auto children = description.FindMember("children"); children != description.MemberEnd())
        readChildren(node, children->value, where, depth);
    // Children have been through the callback before their parent, so it sees a complete subtree.
    // The root of a nested file comes here twice: in its own document, and again as the project
    // node.
    if (*_shared.callback)
        (*_shared.callback)(node);
    return node;
}

// Returns the root of the nested file, or null with a log line. The reader made for that file
// starts at this node's depth, so nesting files does not win extra levels.
Node* NodeTreeReader::readProjectNode(const Json& description, const std::string& where, int depth,
                                      std::string* timelineFile)
{
    auto file = description.FindMember("file");
    if (file == description.MemberEnd()) {
        skip(where, "a project node names no file");
        return nullptr;
    }
    const std::string path = resource(file->value, where);
    if (path.empty())
        return nullptr;
    // The chain is compared by full path, so a file reached under two different names is still
    // recognised as the same one.
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    // The chain includes the outermost file when the load began with one; content loaded from
    // memory is not on it.
    if (static_cast<int>(_shared.openFiles.size()) >= CSLoader::kMaxNestedFiles) {
        skip(where, "project files nested too deep");
        return nullptr;
    }
    // Refuses only a file that is still open: A using B using A stops here, while A using B twice
    // side by side is fine.
    if (std::find(_shared.openFiles.begin(), _shared.openFiles.end(), fullPath) != _shared.openFiles.end()) {
        skip(where, "project file '" + path + "' includes itself");
        return nullptr;
    }
    const CSLoader::Form form = endsWith(fullPath, ".csb") ? CSLoader::Form::Binary : CSLoader::Form::Json;
    bool hasTimeline = false;
    // The nested file's own folder replaces the current one, so its resources are looked up next
    // to it first.
    Node* root = readFile(_loader, _shared, fullPath, form, folderOf(fullPath), depth, &hasTimeline);
    if (hasTimeline)
        *timelineFile = fullPath;
    return root;
}

// The nested file's timeline runs on its project node, tagged with the
// node's tag, where the outer timeline's inner-action frames find it; it
// plays when they (or a script) say so.
void NodeTreeReader::runNestedTimeline(Node* node, const std::string& file, const std::string& where)
{
    // Once the limit is used up, further timelines are not even loaded.
    if (_shared.timelineFrames >= kMaxNestedTimelineFrames) {
        skip(where, "too many frames in nested timelines; this one is left out");
        return;
    }
    cocostudio::timeline::ActionTimeline* action = CSLoader::createTimeline(file);
    if (!action)
        return;
    // Each use is counted in full, since every project node runs a clone. With 600000 frames per
    // timeline the first one runs, the second raises the sum to 1200000 and is left out, and a
    // third stops at the test above.
    for (const cocostudio::timeline::Timeline* timeline : action->getTimelines())
        _shared.timelineFrames += timeline->getFrames().size();
    if (_shared.timelineFrames > kMaxNestedTimelineFrames) {
        skip(where, "too many frames in nested timelines; this one is left out");
        return;
    }
    // Depends on readProperties having run; otherwise the action would carry the tag from the
    // nested file.
    action->setTag(node->getTag());
    node->runAction(action);
}

// Reads the children in document order. One that fails is passed over and its siblings are still
// read.
void NodeTreeReader::readChildren(Node* node, const Json& children, const std::string& where, int depth)
{
    if (!children.IsArray()) {
        skip(where, "children is not a list");
        return;
    }
    // Stops before the recursion: a node at depth kMaxDepth - 1 is kept, but its children are not
    // read.
    if (depth + 1 >= CSLoader::kMaxDepth) {
        skip(where, "nested too deep; its children are left out");
        return;
    }
    // A page view takes its children through addPage and only as panels, so the question is
    // settled once before the loop.
    auto* pages = dynamic_cast<ui::PageView*>(node);
    int index = 0;
    for (const Json& description : children.GetArray()) {
        // The index also counts children that fail, so the path matches the position in the
        // document: "node/0/2" is the third child of the root's first child.
        const std::string childWhere = where + "/" + std::to_string(index++);
        Node* child = readNode(description, childWhere, depth + 1);
        if (!child)
            continue;
        if (!pages) {
            node->addChild(child);
        } else if (auto* page = dynamic_cast<ui::Layout*>(child)) {
            pages->addPage(page);
        } else {
            skip(childWhere, "a page view takes only panels");
        }
    }
}

// Returns a path that exists, or an empty string once the reason is logged, so callers only test
// for empty.
std::string NodeTreeReader::resource(const Json& json, const std::string& where)
{
    std::string name;
    if (!text(json, &name) || !safeRelativeName(name)) {
        skip(where, "refused resource name '" + name + "'");
        return std::string();
    }
    FileUtils* files = FileUtils::getInstance();
    // A file beside the document wins over one of the same name found from the bare name.
    if (!_folder.empty() && files->isFileExist(_folder + name))
        return _folder + name;
    if (files->isFileExist(name))
        return name;
    skip(where, "missing resource '" + name + "'");
    return std::string();
}

// A bad or unknown property costs only itself; the node is kept with the others applied.
void NodeTreeReader::readProperties(Node* node, const Json& description, const std::string& where)
{
    // The property readers get no position argument, so they take it from here. Children overwrite
    // it through this same reader, which does no harm because a node's properties are finished
    // before its children begin.
    _where = where;
    const auto& table = properties();
    // Needs no check, as readNode has already made sure that "class" is there and is a string.
    const char* className = description["class"].GetString();
    // Properties are applied in the order the document gives them. A key that occurs twice is
    // applied twice, and the later value stays.
    for (const auto& member : description.GetObject()) {
        const std::string key(member.name.GetString(), member.name.GetStringLength());
        auto property = table.find(key);
        if (property == table.end()) {
            skip(where, "unknown property '" + key + "'");
            continue;
        }
        switch (property->second(*this, node, member.value)) {
        case Result::Applied:
            break;
        case Result::BadValue:
            skip(where, "bad value of '" + key + "'");
            break;
        case Result::WrongClass:
            skip(where, "'" + key + "' does not apply to " + className);
            break;
        }
    }
}

// Built on the first call and then shared by the readers. The entries are plain function pointers,
// so they cannot capture anything and get the reader as an argument.
const std::unordered_map<std::string, NodeTreeReader::Property>& NodeTreeReader::properties()
{
    using R = NodeTreeReader;
    static const std::unordered_map<std::string, Property> table = {
        // Read elsewhere.
        {"class", [](R&, Node*, const Json&) { return Result::Applied; }},
        {"children", [](R&, Node*, const Json&) { return Result::Applied; }},
        {"file", [](R&, Node*, const Json&) { return Result::Applied; }},
        // Every node.
        {"name",
         [](R&, Node* node, const Json& json) {
             std::string value;
             // The comma expression runs the setter and then yields Applied; the entries below use
             // the same form.
             return text(json, &value) ? (node->setName(value), Result::Applied) : Result::BadValue;
         }},
        {"tag",
         [](R&, Node* node, const Json& json) {
             int value = 0;
             return integer(json, &value) ? (node->setTag(value), Result::Applied) : Result::BadValue;
         }},
        {"actionTag",
         [](R&, Node* node, const Json& json) {
             int value = 0;
             if (!integer(json, &value))
                 return Result::BadValue;
             // Widgets also keep the number themselves, in addition to the record set on every
             // node.
             if (auto* widget = dynamic_cast<ui::Widget*>(node))
                 widget->setActionTag(value);
             // Timeline actions find their nodes by this record.
             node->setUserObject(cocostudio::timeline::ActionTimelineData::create(value));
             return Result::Applied;
         }},
        {"z",
         [](R&, Node* node, const Json& json) {
             int value = 0;
             return integer(json, &value) ? (node->setLocalZOrder(value), Result::Applied) : Result::BadValue;
         }},
        {"position",
         [](R&, Node* node, const Json& json) {
             Vec2 value;
             return pair(json, &value) ? (node->setPosition(value), Result::Applied) : Result::BadValue;
         }},
        {"anchor",
         [](R&, Node* node, const Json& json) {
             Vec2 value;
             return pair(json, &value) ? (node->setAnchorPoint(value), Result::Applied) : Result::BadValue;
         }},
        {"skew",
         [](R&, Node* node, const Json& json) {
             Vec2 value;
             if (!pair(json, &value))
                 return Result::BadValue;
             node->setSkewX(value.x);
             node->setSkewY(value.y);
             return Result::Applied;
         }},
        {"scale",
         [](R&, Node* node, const Json& json) {
             Vec2 value;
             // A single number scales both axes, so 1.5 means (1.5, 1.5), and a pair sets them
             // separately. A failed number() writes nothing, so trying the pair afterwards starts
             // clean.
             if (number(json, &value.x))
                 value.y = value.x;
             else if (!pair(json, &value))
                 return Result::BadValue;
             node->setScaleX(value.x);
             node->setScaleY(value.y);
             return Result::Applied;
         }},
        {"rotation",
         [](R&, Node* node, const Json& json) {
             float value = 0;
             return number(json, &value) ? (node->setRotation(value), Result::Applied) : Result::BadValue;
         }},
        {"size",
         [](R&, Node* node, const Json& json) {
             Vec2 value;
             // Zero is allowed, negative sizes are not.
             if (!pair(json, &value) || value.x < 0 || value.y < 0)
                 return Result::BadValue;
             // A widget that still adapts to its content would go by the content's size instead of
             // the one set below, so this has to come first.
             if (auto* widget = dynamic_cast<ui::Widget*>(node))
                 widget->ignoreContentAdaptWithSize(false);
             node->setContentSize(Size(value.x, value.y));
             return Result::Applied;
         }},
        {"visible",
         [](R&, Node* node, const Json& json) {
             return json.IsBool() ? (node->setVisible(json.GetBool()), Result::Applied) : Result::BadValue;
         }},
        {"color",
         [](R&, Node* node, const Json& json) {
             Color3B value;
             return color(json, &value) ? (node->setColor(value), Result::Applied) : Result::BadValue;
         }},
        {"opacity",
         [](R&, Node* node, const Json& json) {
             uint8_t value = 0;
             return byte(json, &value) ? (node->setOpacity(value), Result::Applied) : Result::BadValue;
         }},
        // Sprites and image views.
        {"image",
         [](R& reader, Node* node, const Json& json) {
             // A sprite is no widget and its loader takes no texture type, so the texture helper
             // cannot serve it.
             if (auto* sprite = dynamic_cast<Sprite*>(node)) {
                 if (!json.IsString())
                     return Result::BadValue;
                 const std::string path = reader.resource(json, reader._where);
                 // With a missing image the sprite stays as created; resource() has written the
                 // log line.
                 if (!path.empty())
                     sprite->initWithFile(path);
                 return Result::Applied;
             }
             if (dynamic_cast<ui::LoadingBar*>(node))
                 return texture<ui::LoadingBar, &ui::LoadingBar::loadTexture>(reader, node, json);
             // The last candidate: on any other class the cast inside fails and the property is
             // reported as not applying.
             return texture<ui::ImageView, &ui::ImageView::loadTexture>(reader, node, json);
         }},
        // Widgets.
        {"touchEnabled",
         [](R&, Node* node, const Json& json) {
             return as<ui::Widget>(node, [&](ui::Widget* widget) {
                 // The setter runs only after the type test has passed, and the `true` behind the
                 // comma is then the result. The other lambdas given to as() follow this pattern.
                 return json.IsBool() && (widget->setTouchEnabled(json.GetBool()), true);
             });
         }},
        {"enabled",
         [](R&, Node* node, const Json& json) {
             return as<ui::Widget>(node, [&](ui::Widget* widget) {
                 return json.IsBool() && (widget->setEnabled(json.GetBool()), true);
             });
         }},
        {"callback",
         [](R&, Node* node, const Json& json) {
             return as<ui::Widget>(node, [&](ui::Widget* widget) {
                 // Stores the names only; nothing is connected until bindCallback is called.
                 std::string name, type;
                 if (!json.IsObject() || !json.HasMember("name") || !text(json["name"], &name)
                     || (json.HasMember("type") && !text(json["type"], &type)))
                     return false;
                 widget->setCallbackName(name);
                 // Without a type, or with an empty one, the callback counts as a click. The type
                 // is not checked here, as bindCallback does that.
                 widget->setCallbackType(type.empty() ? "Click" : type);
                 return true;
             });
         }},
        // Panels.
        {"backgroundColor",
         [](R&, Node* node, const Json& json) {
             return as<ui::Layout>(node, [&](ui::Layout* panel) {
                 Color3B value;
                 if (!color(json, &value))
                     return false;
                 // A panel draws a plain colour only in this mode, so setting the colour alone
                 // would not show.
                 panel->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
                 panel->setBackGroundColor(value);
                 return true;
             });
         }},
        {"backgroundOpacity",
         [](R&, Node* node, const Json& json) {
             return as<ui::Layout>(node, [&](ui::Layout* panel) {
                 uint8_t value = 0;
                 return byte(json, &value) && (panel->setBackGroundColorOpacity(value), true);
             });
         }},
        {"backgroundImage", texture<ui::Layout, &ui::Layout::setBackGroundImage>},
        {"clipping",
         [](R&, Node* node, const Json& json) {
             return as<ui::Layout>(node, [&](ui::Layout* panel) {
                 return json.IsBool() && (panel->setClippingEnabled(json.GetBool()), true);
             });
         }},
        // Buttons.
        {"normal", texture<ui::Button, &ui::Button::loadTextureNormal>},
        {"pressed", texture<ui::Button, &ui::Button::loadTexturePressed>},
        {"disabled", texture<ui::Button, &ui::Button::loadTextureDisabled>},
        {"title",
         [](R&, Node* node, const Json& json) {
             return as<ui::Button>(node, [&](ui::Button* button) {
                 std::string value;
                 return text(json, &value) && (button->setTitleText(value), true);
             });
         }},
        {"titleFontSize",
         [](R&, Node* node, const Json& json) {
             return as<ui::Button>(node, [&](ui::Button* button) {
                 float value = 0;
                 // Takes fractions such as 12.5, unlike "fontSize" below, which cuts them to whole
                 // numbers.
                 return number(json, &value) && value > 0 && value <= 1024 && (button->setTitleFontSize(value), true);
             });
         }},
        {"titleColor",
         [](R&, Node* node, const Json& json) {
             return as<ui::Button>(node, [&](ui::Button* button) {
                 Color3B value;
                 return color(json, &value) && (button->setTitleColor(value), true);
             });
         }},
        // Texts and text fields.
        {"text",
         [](R&, Node* node, const Json& json) {
             std::string value;
             // The value is checked before the class here, so for a value that is no string the
             // class has to be asked as well to name the right fault.
             if (!text(json, &value))
                 return dynamic_cast<ui::Text*>(node) || dynamic_cast<ui::TextField*>(node) ? Result::BadValue
                                                                                            : Result::WrongClass;
             if (auto* field = dynamic_cast<ui::TextField*>(node))
                 return field->setString(value), Result::Applied;
             return as<ui::Text>(node, [&](ui::Text* label) { return label->setString(value), true; });
         }},
        {"fontSize",
         [](R&, Node* node, const Json& json) {
             int value = 0;
             // The test comes after the cut to an integer: 12.7 becomes 12, and 0.5 becomes 0 and
             // is refused.
             const bool good = integer(json, &value) && value > 0 && value <= 1024;
             if (auto* field = dynamic_cast<ui::TextField*>(node))
                 return good ? (field->setFontSize(value), Result::Applied) : Result::BadValue;
             return as<ui::Text>(node, [&](ui::Text* label) { return good && (label->setFontSize(value), true); });
         }},
        {"textColor",
         [](R&, Node* node, const Json& json) {
             Color3B value;
             // Worked out once for both classes. When it is false the colour may be half filled,
             // so neither branch uses it.
             const bool good = color(json, &value);
             if (auto* field = dynamic_cast<ui::TextField*>(node))
                 return good ? (field->setTextColor(Color4B(value)), Result::Applied) : Result::BadValue;
             return as<ui::Text>(node,
                                 [&](ui::Text* label) { return good && (label->setTextColor(Color4B(value)), true); });
         }},
        {"placeholder",
         [](R&, Node* node, const Json& json) {
             return as<ui::TextField>(node, [&](ui::TextField* field) {
                 std::string value;
                 return text(json, &value) && (field->setPlaceHolder(value), true);
             });
         }},
        {"maxLength",
         [](R&, Node* node, const Json& json) {
             return as<ui::TextField>(node, [&](ui::TextField* field) {
                 int value = 0;
                 if (!integer(json, &value) || value < 1)
                     return false;
                 // Text fields enforce a length only while this switch is on, so giving a length
                 // turns it on.
                 field->setMaxLengthEnabled(true);
                 field->setMaxLength(value);
                 return true;
             });
         }},
        {"password",
         [](R&, Node* node, const Json& json) {
             return as<ui::TextField>(node, [&](ui::TextField* field) {
                 return json.IsBool() && (field->setPasswordEnabled(json.GetBool()), true);
             });
         }},
        // Check boxes.
        {"background", texture<ui::CheckBox, &ui::CheckBox::loadTextureBackGround>},
        {"backgroundSelected", texture<ui::CheckBox, &ui::CheckBox::loadTextureBackGroundSelected>},
        {"cross", texture<ui::CheckBox, &ui::CheckBox::loadTextureFrontCross>},
        {"backgroundDisabled", texture<ui::CheckBox, &ui::CheckBox::loadTextureBackGroundDisabled>},
        {"crossDisabled", texture<ui::CheckBox, &ui::CheckBox::loadTextureFrontCrossDisabled>},
        {"selected",
         [](R&, Node* node, const Json& json) {
             return as<ui::CheckBox>(node, [&](ui::CheckBox* box) {
                 return json.IsBool() && (box->setSelected(json.GetBool()), true);
             });
         }},
        // Sliders and loading bars.
        {"bar", texture<ui::Slider, &ui::Slider::loadBarTexture>},
        {"progressBar", texture<ui::Slider, &ui::Slider::loadProgressBarTexture>},
        {"ball", texture<ui::Slider, &ui::Slider::loadSlidBallTextureNormal>},
        {"ballPressed", texture<ui::Slider, &ui::Slider::loadSlidBallTexturePressed>},
        {"ballDisabled", texture<ui::Slider, &ui::Slider::loadSlidBallTextureDisabled>},
        {"percent",
         [](R&, Node* node, const Json& json) {
             float value = 0;
             const bool good = number(json, &value) && value >= 0 && value <= 100;
             // A slider holds whole percents, so 49.9 becomes 49; a loading bar gets the fraction.
             if (auto* slider = dynamic_cast<ui::Slider*>(node))
                 return good ? (slider->setPercent(static_cast<int>(value)), Result::Applied) : Result::BadValue;
             return as<ui::LoadingBar>(node, [&](ui::LoadingBar* bar) { return good && (bar->setPercent(value), true); });
         }},
        {"barDirection",
         [](R&, Node* node, const Json& json) {
             return as<ui::LoadingBar>(node, [&](ui::LoadingBar* bar) {
                 std::string value;
                 if (!text(json, &value) || (value != "left" && value != "right"))
                     return false;
                 bar->setDirection(value == "left" ? ui::LoadingBar::Direction::LEFT : ui::LoadingBar::Direction::RIGHT);
                 return true;
             });
         }},
        // Scroll, list and page views.
        {"innerSize",
         [](R&, Node* node, const Json& json) {
             return as<ui::ScrollView>(node, [&](ui::ScrollView* view) {
                 Vec2 value;
                 // pair() comes first, so a pair that failed halfway is not compared.
                 if (!pair(json, &value) || value.x < 0 || value.y < 0)
                     return false;
                 view->setInnerContainerSize(Size(value.x, value.y));
                 return true;
             });
         }},
        {"direction",
         [](R&, Node* node, const Json& json) {
             return as<ui::ScrollView>(node, [&](ui::ScrollView* view) {
                 static const std::pair<const char*, ui::ScrollView::Direction> names[] = {
                     {"none", ui::ScrollView::Direction::NONE},
                     {"vertical", ui::ScrollView::Direction::VERTICAL},
                     {"horizontal", ui::ScrollView::Direction::HORIZONTAL},
                     {"both", ui::ScrollView::Direction::BOTH}};
                 std::string value;
                 if (!text(json, &value))
                     return false;
                 // Unlisted names fall through to the false below and are logged as a bad value;
                 // the view keeps its direction.
                 for (const auto& [name, direction] : names)
                     if (value == name)
                         return view->setDirection(direction), true;
                 return false;
             });
         }},
        {"bounce",
         [](R&, Node* node, const Json& json) {
             return as<ui::ScrollView>(node, [&](ui::ScrollView* view) {
                 return json.IsBool() && (view->setBounceEnabled(json.GetBool()), true);
             });
         }},
        {"itemsMargin",
         [](R&, Node* node, const Json& json) {
             return as<ui::ListView>(node, [&](ui::ListView* list) {
                 float value = 0;
                 return number(json, &value) && value >= 0 && (list->setItemsMargin(value), true);
             });
         }},
    };
    return table;
}

// ---------------------------------------------------------------------------
// CSLoader

CSLoader::CSLoader()
{
    // Makes even a temporary loader complete, which destroyInstance() depends on when it assigns
    // one over the shared loader.
    init();
}

// Creates the loader without any locking, so the first call must not race with another.
CSLoader* CSLoader::getInstance()
{
    if (!sharedLoader)
        sharedLoader = new CSLoader();
    return sharedLoader;
}

// Returns the shared loader to the state of a new one, class table included. Does nothing if it
// was never created.
void CSLoader::destroyInstance()
{
    // Scripts may still hold the shared loader (Lua does not own it), so it
    // is made new in place rather than freed.
    if (sharedLoader)
        *sharedLoader = CSLoader();
}

// Replaces the whole class table, so calling it again drops entries that are not listed here.
// "Panel" and "Layout" are two names for the same widget class.
void CSLoader::init()
{
    _classes = {
        {"Node", &make<Node>},
        {"Sprite", &make<Sprite>},
        {"Layer", &make<Layer>},
        {"LayerColor", &make<LayerColor>},
        {"Panel", &make<ui::Layout>},
        {"Layout", &make<ui::Layout>},
        {"Button", &make<ui::Button>},
        {"Text", &make<ui::Text>},
        {"ImageView", &make<ui::ImageView>},
        {"CheckBox", &make<ui::CheckBox>},
        {"Slider", &make<ui::Slider>},
        {"LoadingBar", &make<ui::LoadingBar>},
        {"TextField", &make<ui::TextField>},
        {"ScrollView", &make<ui::ScrollView>},
        {"ListView", &make<ui::ListView>},
        {"PageView", &make<ui::PageView>},
    };
}

// Forgets the remembered folder only; the class table is kept.
void CSLoader::purge()
{
    _jsonPath.clear();
}

Node* CSLoader::createNode(const std::string& filename)
{
    return createNode(filename, nullptr);
}

// Uses the shared loader and picks the form by the file name: ".csb" is read as binary, anything
// else as JSON.
Node* CSLoader::createNode(const std::string& filename, const NodeLoadCallback& callback)
{
    return getInstance()->loadFile(filename, endsWith(filename, ".csb") ? Form::Binary : Form::Json, callback);
}

// Gives a timeline action of its own to each caller, or null after a failure. A ".csb" file is
// read and decoded again on each call before the cache is asked.
cocostudio::timeline::ActionTimeline* CSLoader::createTimeline(const std::string& filename)
{
    using cocostudio::timeline::ActionTimelineCache;
    if (!endsWith(filename, ".csb"))
        return ActionTimelineCache::createAction(filename);
    // The cache reads JSON text: it gets the decoded document as such, under
    // the file's name.
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    const Data data = fullPath.empty() ? Data() : FileUtils::getInstance()->getDataFromFile(fullPath);
    rapidjson::Document document;
    // Covers a name that was not found as well as a file without data.
    if (data.isNull()) {
        log("CSLoader: cannot find '%s'", filename.c_str());
        return nullptr;
    }
    if (!NodeTreeReader::parse(fullPath, reinterpret_cast<const char*>(data.getBytes()),
                               static_cast<size_t>(data.getSize()), Form::Binary, document))
        return nullptr;
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    // The writer refuses NaN and infinity, which JSON cannot express but a binary document can
    // hold.
    if (!document.Accept(writer)) {
        log("CSLoader: %s: a number of the timeline is not finite", fullPath.c_str());
        return nullptr;
    }
    auto* action = ActionTimelineCache::getInstance()->loadAnimationActionWithContent(
        filename, std::string(text.GetString(), text.GetSize()));
    // The action from the cache serves as a template; running it directly would make its users
    // share one playback state.
    return action ? action->clone() : nullptr;
}

Node* CSLoader::createNodeFromJson(const std::string& filename)
{
    return loadFile(filename, Form::Json, nullptr);
}

// Despite the name, it reads the same binary node tree form as ".csb" files, whatever the file is
// called.
Node* CSLoader::createNodeWithFlatBuffersFile(const std::string& filename)
{
    return loadFile(filename, Form::Binary, nullptr);
}

// Accepts both forms and lets the content decide.
Node* CSLoader::createNodeWithFlatBuffersForSimulator(const std::string& filename)
{
    return loadFile(filename, Form::Either, nullptr);
}

Node* CSLoader::loadNodeWithFile(const std::string& filename)
{
    return loadFile(filename, Form::Json, nullptr);
}

// Has no path of its own, so resources are looked up in the folder remembered from an earlier
// load, if there is one, and then by their bare names.
Node* CSLoader::loadNodeWithContent(const std::string& content)
{
    rapidjson::Document document;
    if (!NodeTreeReader::parse("content", content.data(), content.size(), Form::Either, document))
        return nullptr;
    // Needs a name because Shared keeps a pointer to it; a temporary would be gone before the read
    // begins.
    const NodeLoadCallback none;
    NodeTreeReader::Shared shared{&none};
    NodeTreeReader reader(*this, shared, "content", withSlash(_jsonPath));
    return reader.readDocument(document);
}

// The entry behind the loads that start from a file name. Returns null with a log line when the
// file is not found.
Node* CSLoader::loadFile(const std::string& filename, Form form, const NodeLoadCallback& callback)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filename);
    if (fullPath.empty() || !FileUtils::getInstance()->isFileExist(fullPath)) {
        log("CSLoader: cannot find '%s'", filename.c_str());
        return nullptr;
    }
    // Done before reading, so the resources of this file are found beside it. The folder stays
    // changed even if the document then fails to parse; with recording off, the earlier folder is
    // used instead.
    if (_recordJsonPath)
        _jsonPath = folderOf(fullPath);
    NodeTreeReader::Shared shared{&callback};
    return NodeTreeReader::readFile(*this, shared, fullPath, form, withSlash(_jsonPath));
}

// Replaces the previous locator for all loaders. Without one, bindCallback can find no function
// and fails.
void CSLoader::setCallbackLocator(CallbackLocator locator)
{
    callbackLocator = std::move(locator);
}

namespace {

// Installs a widget callback once the function is found.
using Install = std::function<void(const CSLoader::WidgetCallback&)>;

// Fills `install` and returns true only if the sender is a T. Listener types differ from widget to
// widget, so the event is passed on as an int to fit the common callback signature.
template <class T>
bool eventInstaller(ui::Widget* sender, Install* install)
{
    auto* widget = dynamic_cast<T*>(sender);
    if (!widget)
        return false;
    *install = [widget](const CSLoader::WidgetCallback& callback) {
        widget->addEventListener(
            [callback](Ref* source, typename T::EventType type) { callback(source, static_cast<int>(type)); });
    };
    return true;
}

} // namespace

// Works in three steps: choose how to connect, look up the function, then connect. The widget is
// touched only in the last step, so a false result leaves it with the listeners it had.
bool CSLoader::bindCallback(const std::string& callbackName, const std::string& callbackType, ui::Widget* sender,
                            Node* handler)
{
    if (!sender || !handler) {
        log("CSLoader: bindCallback needs a widget and a handler node");
        return false;
    }
    // For "Event" the widget classes are tried in turn, and derived ones have to precede their
    // bases: a page view is also a list view and a scroll view, and would otherwise get the
    // listener of the base class.
    Install install;
    if (callbackType == "Click") {
        install = [sender](const WidgetCallback& callback) {
            // Clicks have no event type, so the callback gets 0.
            sender->addClickEventListener([callback](Ref* source) { callback(source, 0); });
        };
    } else if (callbackType == "Touch") {
        install = [sender](const WidgetCallback& callback) {
            sender->addTouchEventListener(
                [callback](Ref* source, ui::Widget::TouchEventType type) { callback(source, static_cast<int>(type)); });
        };
    } else if (callbackType != "Event") {
        log("CSLoader: unknown callback type '%s'", callbackType.c_str());
        return false;
    } else if (!eventInstaller<ui::CheckBox>(sender, &install) && !eventInstaller<ui::Slider>(sender, &install)
               && !eventInstaller<ui::TextField>(sender, &install) && !eventInstaller<ui::PageView>(sender, &install)
               && !eventInstaller<ui::ListView>(sender, &install) && !eventInstaller<ui::ScrollView>(sender, &install)) {
        log("CSLoader: widget '%s' sends no events for '%s'", sender->getName().c_str(), callbackName.c_str());
        return false;
    }
    WidgetCallback callback =
        callbackLocator ? callbackLocator(sender, handler, callbackName, callbackType) : WidgetCallback();
    // Reached with an empty callback both when no locator is set and when the locator did not find
    // the name.
    if (!callback) {
        log("CSLoader: callback '%s' cannot be found", callbackName.c_str());
        return false;
    }
    install(callback);
    return true;
}

} // namespace cocos2d
