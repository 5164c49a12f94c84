/*
 * Builds a node tree from a JSON document and prepares its animations. A read first drops the
 * results of the last one; then a short-lived DocumentLoader parses the text, registers the
 * sequences and walks the nodes depth first, so sequence ids exist when keyframes refer to them.
 * Nodes come from factories looked up by class name, and bindings go to the owner, the reader's
 * lists or the document's animation manager. Bad values inside the tree are logged and left out,
 * while a document without a usable root gives null. Autoplay starts last, once the root is set.
 */
#include "engine/cocosbuilder/CCBReader.h"

#include <algorithm>
#include <cmath>

#include "engine/2d/labels/Label.h"
#include "engine/2d/Layer.h"
#include "engine/2d/menus/Menu.h"
#include "engine/2d/menus/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/Director.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/UIScale9Sprite.h"

using namespace cocos2d;

namespace cocosbuilder {

// ---------------------------------------------------------------------------
// NodeLoaderLibrary

NodeLoaderLibrary* NodeLoaderLibrary::getInstance()
{
    // Built once on first use and never released here, so loaders registered on it are seen by
    // every reader that uses this shared library.
    static NodeLoaderLibrary* instance = newDefaultNodeLoaderLibrary();
    return instance;
}

// The caller gets the reference made by new and has to release it; a reader takes a retain of its
// own.
NodeLoaderLibrary* NodeLoaderLibrary::newDefaultNodeLoaderLibrary()
{
    auto* library = new NodeLoaderLibrary();
    library->registerDefaultNodeLoaders();
    return library;
}

void NodeLoaderLibrary::registerDefaultNodeLoaders()
{
    registerNodeLoader("Node", [] { return Node::create(); });
    registerNodeLoader("Layer", [] { return Layer::create(); });
    registerNodeLoader("LayerColor", [] { return LayerColor::create(); });
    registerNodeLoader("LayerGradient", [] { return LayerGradient::create(); });
    registerNodeLoader("Sprite", [] { return Sprite::create(); });
    registerNodeLoader("Scale9Sprite", [] { return ui::Scale9Sprite::create(); });
    registerNodeLoader("Label", [] { return Label::create(); });
    registerNodeLoader("Menu", [] { return Menu::create(); });
    registerNodeLoader("MenuItemImage", [] { return MenuItemImage::create(); });
}

// Registering a name again replaces its factory, so a game can put its own class in place of a
// default one.
void NodeLoaderLibrary::registerNodeLoader(const std::string& className, Factory factory)
{
    _factories[className] = std::move(factory);
}

void NodeLoaderLibrary::unregisterNodeLoader(const std::string& className)
{
    _factories.erase(className);
}

// An unknown class gives null, which readNode logs; the entry and everything below it are then
// left out.
Node* NodeLoaderLibrary::createNode(const std::string& className) const
{
    auto it = _factories.find(className);
    return it == _factories.end() ? nullptr : it->second();
}

// ---------------------------------------------------------------------------
// The document walk

using Json = rapidjson::Value;

// Holds the state of one read, so none of it lingers in the reader. The limit on nodes works
// because the same object walks the whole tree.
class DocumentLoader
{
public:
    DocumentLoader(CCBReader& reader, Ref* owner, const std::string& fileName)
        : _reader(reader), _owner(owner), _fileName(fileName)
    {
    }

    Node* load(const std::string& text, const Size& parentSize);

private:
    void skip(const std::string& where, const char* what) const
    {
        log("CCBReader: %s: %s: %s", _fileName.c_str(), where.c_str(), what);
    }
    bool readSequences(const Json& list);
    Node* readNode(const Json& description, const std::string& where, int depth);
    void readProperties(Node* node, const Json& description, const std::string& where);
    void readResources(Node* node, const Json& description, const std::string& where);
    void readBindings(Node* node, const Json& description, const std::string& where);
    void readAnimations(Node* node, const Json& animations, const std::string& where);
    std::string resource(const Json& description, const char* key, const std::string& where) const;

    CCBReader& _reader;
    Ref* _owner;
    std::string _fileName;
    // Set by load before the walk starts. Not retained here: the reader holds the manager.
    CCBAnimationManager* _manager = nullptr;
    // Maps sequence names to ids and is complete before the first node is read.
    std::map<std::string, int> _sequenceIds;
    int _nodes = 0;
};

namespace {

// The Value form of a keyframe or base value for `property`, or null when
// the JSON has the wrong shape or a number that is not finite.
Value propertyValue(const std::string& property, const Json& json)
{
    auto finiteNumber = [](const Json& item) { return item.IsNumber() && std::isfinite(item.GetDouble()); };
    // The count picked here is the exact length the array must have, so [1, 2, 3] is refused for a
    // position. Opacity and colours out of range pass, and are clamped when they are applied.
    size_t count = 0;
    if (property == "position" || property == "scale" || property == "skew")
        count = 2;
    else if (property == "color")
        count = 3;
    else if (property == "rotation" || property == "opacity")
        return finiteNumber(json) ? Value(json.GetDouble()) : Value();
    else if (property == "visible")
        return json.IsBool() ? Value(json.GetBool()) : Value();
    else
        return Value();
    // A single number scales both axes.
    if (property == "scale" && finiteNumber(json))
        return Value(ValueVector{Value(json.GetDouble()), Value(json.GetDouble())});
    if (!json.IsArray() || json.Size() != count)
        return Value();
    ValueVector numbers;
    for (const Json& item : json.GetArray()) {
        if (!finiteNumber(item))
            return Value();
        numbers.emplace_back(item.GetDouble());
    }
    return Value(std::move(numbers));
}

// Each name here needs a branch in propertyValue, and in applyValue and tweenTo of the manager.
// The last branch of readProperties, and that of the base values in readAnimations, takes whatever
// is left as visibility, so a new name must be handled before it.
constexpr const char* kAnimatedProperties[] = {"position", "scale", "skew", "rotation", "opacity", "color", "visible"};

bool finite(const Json& json)
{
    // The type test must come first, as GetDouble may only be called on a number.
    return json.IsNumber() && std::isfinite(json.GetDouble());
}

// An int member, or `fallback` when absent; false for a malformed one.
bool intMember(const Json& object, const char* key, int* out)
{
    auto it = object.FindMember(key);
    if (it == object.MemberEnd())
        return true;
    // The range is tested before the cast, since a double outside the range of int has no defined
    // conversion. Fractions are cut: 2.9 becomes 2. On false, out keeps its value.
    if (!finite(it->value) || std::fabs(it->value.GetDouble()) > 2147483647.0)
        return false;
    *out = static_cast<int>(it->value.GetDouble());
    return true;
}

} // namespace

Node* DocumentLoader::load(const std::string& text, const Size& parentSize)
{
    // Refused before parsing, so an oversized text costs no parsing work.
    if (text.size() > CCBReader::kMaxDocumentBytes) {
        skip("document", "too large");
        return nullptr;
    }
    rapidjson::Document document;
    // A child node adds two JSON levels, its list and its object, and keyframes add five below a
    // node, so four levels per node depth plus eight leave room for the deepest tree allowed.
    const rapidjson::ParseResult parsed = parseJson(document, text, CCBReader::kMaxDepth * 4 + 8);
    if (!parsed) {
        log("CCBReader: %s: not a JSON document (error %d at %d)", _fileName.c_str(), static_cast<int>(parsed.Code()),
            static_cast<int>(parsed.Offset()));
        return nullptr;
    }
    if (!document.IsObject() || !document.HasMember("root") || !document["root"].IsObject()) {
        skip("document", "no root node");
        return nullptr;
    }

    // The reader takes its own retain, so the release leaves the reader as the holder and the raw
    // pointer good for the walk.
    auto* manager = new CCBAnimationManager();
    _reader.setAnimationManager(manager);
    manager->release();
    _manager = manager;
    manager->setRootContainerSize(parentSize);
    if (auto it = document.FindMember("controller"); it != document.MemberEnd() && it->value.IsString())
        manager->setDocumentControllerName(it->value.GetString());
    if (auto it = document.FindMember("sequences"); it != document.MemberEnd() && !readSequences(it->value))
        skip("sequences", "not a list");

    // The sequences had to come first, as readAnimations drops keyframes whose sequence name it
    // cannot find.
    Node* root = readNode(document["root"], "root", 0);
    if (!root)
        return nullptr;
    // Must come after the walk and before autoplay: a run is refused without a root, and this call
    // drops the reference addNode took if the root has keyframes. As user object, the manager then
    // lives with the root.
    manager->setRootNode(root);
    root->setUserObject(manager);
    _reader.getAnimationManagersForNodes().pushBack(manager);
    _reader.getNodesWithAnimationManagers().pushBack(root);

    // A bad name is logged and the tree is still returned, merely not playing.
    if (auto it = document.FindMember("autoPlay"); it != document.MemberEnd()) {
        auto id = it->value.IsString() ? _sequenceIds.find(it->value.GetString()) : _sequenceIds.end();
        if (id == _sequenceIds.end()) {
            skip("autoPlay", "names no sequence");
        } else {
            manager->setAutoPlaySequenceId(id->second);
            manager->runAnimationsForSequenceIdTweenDuration(id->second, 0);
        }
    }
    return root;
}

bool DocumentLoader::readSequences(const Json& list)
{
    if (!list.IsArray())
        return false;
    Vector<CCBSequence*> sequences;
    std::vector<std::string> chained;
    for (const Json& item : list.GetArray()) {
        const std::string where = "sequence " + std::to_string(sequences.size());
        if (static_cast<int>(sequences.size()) >= CCBReader::kMaxSequences) {
            skip(where, "too many sequences");
            break;
        }
        // A non-object gets default iterators that are never compared, because the test below
        // stops at IsObject first.
        auto name = item.IsObject() ? item.FindMember("name") : Json::ConstMemberIterator();
        auto duration = item.IsObject() ? item.FindMember("duration") : Json::ConstMemberIterator();
        if (!item.IsObject() || name == item.MemberEnd() || !name->value.IsString() || duration == item.MemberEnd()
            || !finite(duration->value) || duration->value.GetDouble() < 0 || duration->value.GetDouble() > 86400) {
            skip(where, "needs a name and a duration of 0 to 86400 seconds");
            continue;
        }
        // The first sequence of a name keeps it, since keyframes, chaining and autoplay all find
        // sequences by name.
        if (_sequenceIds.count(name->value.GetString())) {
            skip(where, "repeats a sequence name");
            continue;
        }
        auto* sequence = new CCBSequence();
        sequence->setName(name->value.GetString());
        // The id is the place in the list of accepted sequences, so skipped entries use none: with
        // the second of three refused, the others get 0 and 1.
        sequence->setSequenceId(static_cast<int>(sequences.size()));
        sequence->setDuration(static_cast<float>(duration->value.GetDouble()));
        auto next = item.FindMember("next");
        // Grows in step with sequences, one name for each accepted entry, because the pass below
        // pairs them by index.
        chained.push_back(next != item.MemberEnd() && next->value.IsString() ? next->value.GetString() : "");
        if (auto callbacks = item.FindMember("callbacks"); callbacks != item.MemberEnd() && callbacks->value.IsArray()) {
            for (const Json& callback : callbacks->value.GetArray()) {
                if (static_cast<int>(sequence->getCallbacks().size()) >= CCBReader::kMaxKeyframes)
                    break;
                if (!callback.IsObject() || !callback.HasMember("name") || !callback["name"].IsString()
                    || !callback.HasMember("time") || !finite(callback["time"]) || callback["time"].GetDouble() < 0) {
                    skip(where, "a callback needs a name and a time of at least 0");
                    continue;
                }
                sequence->addCallback(static_cast<float>(callback["time"].GetDouble()), callback["name"].GetString());
                // A name used by several callbacks is listed each time.
                _manager->getKeyframeCallbacks().emplace_back(callback["name"].GetString());
            }
        }
        _sequenceIds[sequence->getName()] = sequence->getSequenceId();
        sequences.pushBack(sequence);
        // The list holds its own reference now, so the one from new is given back.
        sequence->release();
    }
    // A second pass, because a sequence may name one that stands later in the list. It may also
    // name itself, and then it loops.
    for (ssize_t i = 0; i < sequences.size(); ++i) {
        const std::string& next = chained[static_cast<size_t>(i)];
        auto id = _sequenceIds.find(next);
        if (id != _sequenceIds.end())
            sequences.at(i)->setChainedSequenceId(id->second);
        else if (!next.empty())
            skip(sequences.at(i)->getName(), "its next sequence does not exist");
    }
    _manager->setSequences(sequences);
    return true;
}

Node* DocumentLoader::readNode(const Json& description, const std::string& where, int depth)
{
    if (!description.IsObject()) {
        skip(where, "not a node");
        return nullptr;
    }
    // Counting comes before the class check, so unknown classes use up the limit too. Only the
    // first entry over it is logged; later ones return quietly.
    if (++_nodes > CCBReader::kMaxNodes) {
        if (_nodes == CCBReader::kMaxNodes + 1)
            skip(where, "too many nodes; the rest are left out");
        return nullptr;
    }
    auto className = description.FindMember("class");
    if (className == description.MemberEnd() || !className->value.IsString()) {
        skip(where, "no class");
        return nullptr;
    }
    Node* node = _reader._library ? _reader._library->createNode(className->value.GetString()) : nullptr;
    if (!node) {
        log("CCBReader: %s: %s: unknown class '%s'", _fileName.c_str(), where.c_str(), className->value.GetString());
        return nullptr;
    }
    // The image goes first because loading it gives a sprite its own size, and a size in the
    // document must win over that.
    readResources(node, description, where);
    readProperties(node, description, where);

    if (auto children = description.FindMember("children"); children != description.MemberEnd()) {
        if (!children->value.IsArray()) {
            skip(where, "children is not a list");
        } else if (depth + 1 >= CCBReader::kMaxDepth) {
            // With a depth limit of 3, nodes at depths 0, 1 and 2 are made and the children of the
            // last are skipped.
            skip(where, "nested too deep; its children are left out");
        } else {
            int index = 0;
            for (const Json& child : children->value.GetArray()) {
                // The index counts failed children as well, so the path in a log line matches the
                // place in the document.
                const std::string childWhere = where + "/" + std::to_string(index++);
                if (Node* made = readNode(child, childWhere, depth + 1))
                    node->addChild(made);
            }
        }
    }
    // By now the children are attached, so an owner that receives this node through an outlet can
    // reach its subtree.
    readBindings(node, description, where);
    // Animations follow the properties because the base values are read back from the node.
    if (auto animations = description.FindMember("animations"); animations != description.MemberEnd())
        readAnimations(node, animations->value, where);

    // The listener hears of children before their parent, and of the root last. At this point the
    // node has not been added to its parent.
    if (_reader._nodeLoaderListener)
        _reader._nodeLoaderListener->onNodeLoaded(node, &_reader);
    return node;
}

// Members are handled in document order. Keys not known here, such as class or children, are
// passed over without a message; a bad value is logged and leaves that property of the node as it
// was.
void DocumentLoader::readProperties(Node* node, const Json& description, const std::string& where)
{
    const float scale = _reader.getResolutionScale();
    for (const auto& member : description.GetObject()) {
        const std::string key = member.name.GetString();
        const Json& json = member.value;
        bool good = true;
        if (key == "name") {
            good = json.IsString();
            if (good)
                node->setName(json.GetString());
        } else if (key == "tag" || key == "z") {
            int number = 0;
            good = intMember(description, key.c_str(), &number);
            if (good && key == "tag")
                node->setTag(number);
            else if (good)
                node->setLocalZOrder(number);
        } else if (key == "anchor" || key == "size") {
            // Both are two finite numbers, the shape of a position. An anchor is a fraction and
            // stays unscaled; a size takes the resolution scale and may not be negative.
            Value pair = propertyValue("position", json);
            good = !pair.isNull();
            if (good && key == "anchor")
                node->setAnchorPoint(Vec2(pair.asValueVector()[0].asFloat(), pair.asValueVector()[1].asFloat()));
            else if (good && (pair.asValueVector()[0].asFloat() < 0 || pair.asValueVector()[1].asFloat() < 0))
                good = false;
            else if (good)
                node->setContentSize(
                    Size(pair.asValueVector()[0].asFloat() * scale, pair.asValueVector()[1].asFloat() * scale));
        } else if (key == "text") {
            // The cast makes this key a bad value on any node that is not a label.
            auto* label = dynamic_cast<Label*>(node);
            good = json.IsString() && label;
            if (good)
                label->setString(json.GetString());
        } else if (key == "fontSize") {
            auto* label = dynamic_cast<Label*>(node);
            good = finite(json) && json.GetDouble() > 0 && json.GetDouble() <= 1024 && label;
            if (good)
                label->setSystemFontSize(static_cast<float>(json.GetDouble()));
        } else if (std::find(std::begin(kAnimatedProperties), std::end(kAnimatedProperties), key)
                   != std::end(kAnimatedProperties)) {
            // Of these properties only position takes the resolution scale: at scale 2, [10, 5]
            // becomes 20, 10. Opacity and colours are clamped to 0 to 255 before the cast.
            Value value = propertyValue(key, json);
            good = !value.isNull();
            if (good && key == "position")
                node->setPosition(value.asValueVector()[0].asFloat() * scale, value.asValueVector()[1].asFloat() * scale);
            else if (good && key == "scale")
                node->setScale(value.asValueVector()[0].asFloat(), value.asValueVector()[1].asFloat());
            else if (good && key == "skew") {
                node->setSkewX(value.asValueVector()[0].asFloat());
                node->setSkewY(value.asValueVector()[1].asFloat());
            } else if (good && key == "rotation")
                node->setRotation(value.asFloat());
            else if (good && key == "opacity")
                node->setOpacity(static_cast<uint8_t>(std::clamp(value.asFloat(), 0.0f, 255.0f)));
            else if (good && key == "color") {
                const ValueVector& c = value.asValueVector();
                auto channel = [&c](size_t i) { return static_cast<uint8_t>(std::clamp(c[i].asFloat(), 0.0f, 255.0f)); };
                node->setColor(Color3B(channel(0), channel(1), channel(2)));
            } else if (good)
                node->setVisible(value.asBool());
        }
        if (!good)
            log("CCBReader: %s: %s: bad value of '%s'", _fileName.c_str(), where.c_str(), key.c_str());
    }
}

// An absent key gives an empty string in silence; a malformed value or a file that does not exist
// is logged first. The caller only has to test for empty.
std::string DocumentLoader::resource(const Json& description, const char* key, const std::string& where) const
{
    auto it = description.FindMember(key);
    if (it == description.MemberEnd())
        return std::string();
    if (!it->value.IsString() || it->value.GetStringLength() == 0) {
        log("CCBReader: %s: %s: bad value of '%s'", _fileName.c_str(), where.c_str(), key);
        return std::string();
    }
    // Joined without a separator, so the root path has to bring its own: ui/ and a.png give
    // ui/a.png.
    const std::string path = _reader.getCCBRootPath() + it->value.GetString();
    if (!FileUtils::getInstance()->isFileExist(path)) {
        log("CCBReader: %s: %s: missing resource '%s'", _fileName.c_str(), where.c_str(), path.c_str());
        return std::string();
    }
    return path;
}

void DocumentLoader::readResources(Node* node, const Json& description, const std::string& where)
{
    const std::string image = resource(description, "image", where);
    if (image.empty())
        return;
    // Stays false for a node class that takes no image here, which is then logged like a failed
    // load.
    bool loaded = false;
    if (auto* sprite = dynamic_cast<Sprite*>(node))
        loaded = sprite->initWithFile(image);
    else if (auto* nineSlice = dynamic_cast<ui::Scale9Sprite*>(node))
        loaded = nineSlice->initWithFile(image);
    else if (auto* item = dynamic_cast<MenuItemImage*>(node)) {
        Sprite* normal = Sprite::create(image);
        const std::string selectedPath = resource(description, "selectedImage", where);
        Sprite* selected = selectedPath.empty() ? nullptr : Sprite::create(selectedPath);
        // The normal image alone decides success; without a selected one, the item just keeps what
        // it has.
        loaded = normal != nullptr;
        if (normal)
            item->setNormalImage(normal);
        if (selected)
            item->setSelectedImage(selected);
    }
    if (!loaded)
        log("CCBReader: %s: %s: cannot use image '%s'", _fileName.c_str(), where.c_str(), image.c_str());
}

void DocumentLoader::readBindings(Node* node, const Json& description, const std::string& where)
{
    // {"name": ..., "target": "owner" | "document"}: the target is the owner by default.
    auto target = [this, &where](const Json& binding, const char* key, std::string* name) -> int {
        // Returns 1 for the owner, 2 for the document, and 0 after logging a malformed binding,
        // which the code below then ignores.
        if (!binding.IsObject() || !binding.HasMember("name") || !binding["name"].IsString()
            || binding["name"].GetStringLength() == 0) {
            log("CCBReader: %s: %s: bad value of '%s'", _fileName.c_str(), where.c_str(), key);
            return 0;
        }
        *name = binding["name"].GetString();
        auto kind = binding.FindMember("target");
        if (kind == binding.MemberEnd() || (kind->value.IsString() && std::string(kind->value.GetString()) == "owner"))
            return 1;
        if (kind->value.IsString() && std::string(kind->value.GetString()) == "document")
            return 2;
        log("CCBReader: %s: %s: bad value of '%s'", _fileName.c_str(), where.c_str(), key);
        return 0;
    };
    std::string name;
    if (auto outlet = description.FindMember("outlet"); outlet != description.MemberEnd()) {
        const int kind = target(outlet->value, "outlet", &name);
        // Without an owner, an owner binding is dropped silently.
        if (kind == 1 && _owner) {
            // An assigner given to the reader wins; otherwise the owner itself is used if it
            // implements the interface. The reader's lists below are filled in either case, name
            // and node in step.
            auto* assigner = _reader._memberVariableAssigner ? _reader._memberVariableAssigner
                                                             : dynamic_cast<CCBMemberVariableAssigner*>(_owner);
            if (assigner)
                assigner->onAssignCCBMemberVariable(_owner, name.c_str(), node);
            _reader.addOwnerOutletName(name);
            _reader.addOwnerOutletNode(node);
        } else if (kind == 2) {
            _manager->addDocumentOutletName(name);
            _manager->addDocumentOutletNode(node);
        }
    }
    if (auto callback = description.FindMember("callback"); callback != description.MemberEnd()) {
        const int kind = target(callback->value, "callback", &name);
        int events = 1;
        // A nonzero kind proves that the value is an object, which the member lookup needs. When
        // events is absent, it stays 1.
        if (kind && !intMember(callback->value, "events", &events)) {
            log("CCBReader: %s: %s: bad value of '%s'", _fileName.c_str(), where.c_str(), "events");
            events = 1;
        }
        if (kind == 1 && _owner) {
            auto* resolver = _reader._selectorResolver ? _reader._selectorResolver
                                                       : dynamic_cast<CCBSelectorResolver*>(_owner);
            if (resolver)
                resolver->onResolveCCBCallback(_owner, name.c_str(), node);
            _reader.addOwnerCallbackName(name);
            _reader.addOwnerCallbackNode(node);
            _reader.addOwnerCallbackControlEvents(events);
        } else if (kind == 2) {
            // The three lists grow together, so one index links name, node and events.
            _manager->addDocumentCallbackName(name);
            _manager->addDocumentCallbackNode(node);
            _manager->addDocumentCallbackControlEvents(events);
        }
    }
}

// Each track becomes one property channel, grouped by sequence id. They reach the manager in a
// single addNode call at the end, because that call replaces whatever the node had.
void DocumentLoader::readAnimations(Node* node, const Json& animations, const std::string& where)
{
    if (!animations.IsObject()) {
        skip(where, "animations is not an object");
        return;
    }
    std::map<int, Map<std::string, CCBSequenceProperty*>> sequences;
    for (const auto& bySequence : animations.GetObject()) {
        auto id = _sequenceIds.find(bySequence.name.GetString());
        if (id == _sequenceIds.end() || !bySequence.value.IsObject()) {
            log("CCBReader: %s: %s: animation of unknown sequence '%s'", _fileName.c_str(), where.c_str(),
                bySequence.name.GetString());
            continue;
        }
        for (const auto& track : bySequence.value.GetObject()) {
            const std::string property = track.name.GetString();
            if (std::find(std::begin(kAnimatedProperties), std::end(kAnimatedProperties), property)
                    == std::end(kAnimatedProperties)
                || !track.value.IsArray()) {
                log("CCBReader: %s: %s: cannot animate '%s'", _fileName.c_str(), where.c_str(), property.c_str());
                continue;
            }
            auto* channel = new CCBSequenceProperty();
            channel->setName(property);
            for (const Json& key : track.value.GetArray()) {
                if (static_cast<int>(channel->getKeyframes().size()) >= CCBReader::kMaxKeyframes) {
                    skip(where, "too many keyframes");
                    break;
                }
                Value value = key.IsObject() && key.HasMember("value") ? propertyValue(property, key["value"]) : Value();
                // A key that is no object has already given a null value, so HasMember is not
                // reached for it.
                if (value.isNull() || !key.HasMember("time") || !finite(key["time"]) || key["time"].GetDouble() < 0
                    || key["time"].GetDouble() > 86400) {
                    log("CCBReader: %s: %s: bad keyframe of '%s'", _fileName.c_str(), where.c_str(), property.c_str());
                    continue;
                }
                // Keyframed positions get the same resolution scale as static ones, or the node
                // would jump when a sequence starts.
                if (property == "position" || property == "size") {
                    ValueVector& xy = value.asValueVector();
                    xy[0] = Value(xy[0].asFloat() * _reader.getResolutionScale());
                    xy[1] = Value(xy[1].asFloat() * _reader.getResolutionScale());
                }
                channel->getKeyframes().push_back({static_cast<float>(key["time"].GetDouble()), std::move(value)});
            }
            auto& keys = channel->getKeyframes();
            // The manager takes the gaps between neighbouring keys, so they must ascend. Being
            // stable, the sort keeps document order for equal times: the later entry wins, with a
            // tween of length 0.
            std::stable_sort(keys.begin(), keys.end(),
                             [](const CCBKeyframe& a, const CCBKeyframe& b) { return a.time < b.time; });
            // An empty track is not stored, so the property counts as left alone in this sequence.
            if (!keys.empty())
                sequences[id->second].insert(property, channel);
            channel->release();
        }
    }
    if (sequences.empty())
        return;
    // What each animated property is when a sequence leaves it alone: its value as loaded.
    for (const auto& [id, properties] : sequences)
        for (const auto& [property, channel] : properties) {
            // Read back from the node, so a position is already scaled. A property animated by two
            // sequences is stored twice with the same value, as no sequence has run on the node
            // yet.
            if (property == "position")
                _manager->setBaseValue(Value(ValueVector{Value(node->getPositionX()), Value(node->getPositionY())}), node,
                                       property);
            else if (property == "scale")
                _manager->setBaseValue(Value(ValueVector{Value(node->getScaleX()), Value(node->getScaleY())}), node,
                                       property);
            else if (property == "skew")
                _manager->setBaseValue(Value(ValueVector{Value(node->getSkewX()), Value(node->getSkewY())}), node,
                                       property);
            else if (property == "rotation")
                _manager->setBaseValue(Value(node->getRotation()), node, property);
            else if (property == "opacity")
                _manager->setBaseValue(Value(static_cast<int>(node->getOpacity())), node, property);
            else if (property == "color") {
                const Color3B& c = node->getColor();
                _manager->setBaseValue(Value(ValueVector{Value(c.r), Value(c.g), Value(c.b)}), node, property);
            } else
                _manager->setBaseValue(Value(node->isVisible()), node, property);
        }
    _manager->addNode(node, sequences);
}

// ---------------------------------------------------------------------------
// CCBReader

CCBReader::CCBReader(NodeLoaderLibrary* library, CCBMemberVariableAssigner* memberVariableAssigner,
                     CCBSelectorResolver* selectorResolver, NodeLoaderListener* nodeLoaderListener)
    : _library(library), _memberVariableAssigner(memberVariableAssigner), _selectorResolver(selectorResolver),
      _nodeLoaderListener(nodeLoaderListener)
{
    // The library is retained; the assigner, resolver and listener are not, and must outlive their
    // use here. An empty manager is made so that one exists before the first read.
    CC_SAFE_RETAIN(_library);
    _animationManager = new CCBAnimationManager();
}

// Shares the settings of another reader but none of its results. A null reader falls back to the
// shared library.
CCBReader::CCBReader(CCBReader* reader) : CCBReader(reader ? reader->_library : NodeLoaderLibrary::getInstance())
{
    if (reader) {
        _memberVariableAssigner = reader->_memberVariableAssigner;
        _selectorResolver = reader->_selectorResolver;
        _nodeLoaderListener = reader->_nodeLoaderListener;
        _ccbRootPath = reader->_ccbRootPath;
        _resolutionScale = reader->_resolutionScale;
    }
}

CCBReader::CCBReader() : CCBReader(NodeLoaderLibrary::getInstance()) {}

CCBReader::~CCBReader()
{
    CC_SAFE_RELEASE(_animationManager);
    CC_SAFE_RELEASE(_library);
}

void CCBReader::setAnimationManager(CCBAnimationManager* manager)
{
    // Retain before release, so passing the current manager again cannot free it.
    CC_SAFE_RETAIN(manager);
    CC_SAFE_RELEASE(_animationManager);
    _animationManager = manager;
}

void CCBReader::addDocumentCallbackControlEvents(int eventType)
{
    if (_animationManager)
        _animationManager->addDocumentCallbackControlEvents(eventType);
}

// Callbacks were already read along with their sequence; this only reports whether there are any.
bool CCBReader::readCallbackKeyframesForSeq(CCBSequence* sequence)
{
    return sequence && !sequence->getCallbacks().empty();
}

bool CCBReader::readSoundKeyframesForSeq(CCBSequence* sequence)
{
    (void)sequence;
    return false;
}

Node* CCBReader::readNodeGraphFromFile(const char* fileName, Ref* owner)
{
    // The window size becomes the root container size when the caller gives none.
    return readNodeGraphFromFile(fileName, owner, Director::getInstance()->getWinSize());
}

void CCBReader::forgetLastRead()
{
    // The last read's manager goes with its root: it does not retain the root,
    // so kept here past the root's end it would name a node that is gone.
    auto* fresh = new CCBAnimationManager();
    setAnimationManager(fresh);
    fresh->release();
    // The next read appends to these lists, so leftovers would mix two documents.
    _animationManagersForNodes.clear();
    _nodesWithAnimationManagers.clear();
    _ownerOutletNames.clear();
    _ownerOutletNodes.clear();
    _ownerCallbackNames.clear();
    _ownerCallbackNodes.clear();
    _ownerCallbackControlEvents.clear();
}

Node* CCBReader::readNodeGraphFromFile(const char* fileName, Ref* owner, const Size& parentSize)
{
    if (!fileName || !*fileName) {
        // Failures before the read clear the old results too, so a caller cannot take them for new
        // ones.
        forgetLastRead();
        return nullptr;
    }
    const std::string path = _ccbRootPath + fileName;
    if (!FileUtils::getInstance()->isFileExist(path)) {
        log("CCBReader: cannot read '%s'", path.c_str());
        forgetLastRead();
        return nullptr;
    }
    return readNodeGraphFromText(FileUtils::getInstance()->getStringFromFile(path), owner, parentSize, path);
}

// The file overloads end here, and fileName only labels log lines. Clearing comes first, since the
// loader appends to the reader's lists and installs its own manager. The loader itself ends with
// this call.
Node* CCBReader::readNodeGraphFromText(const std::string& text, Ref* owner, const Size& parentSize,
                                       const std::string& fileName)
{
    forgetLastRead();
    DocumentLoader loader(*this, owner, fileName);
    Node* root = loader.load(text, parentSize);
    // What a failed read bound holds nodes of no graph anyone has.
    if (!root)
        forgetLastRead();
    return root;
}

} // namespace cocosbuilder
