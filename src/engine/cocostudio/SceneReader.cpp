/*
 * Turns scene JSON into a tree of nodes with components. SceneReader holds what outlasts a load:
 * the shared instance, the last root for tag lookups and the target callback. A SceneLoader is
 * made for each document: load parses the text, and readNode then recurses, taking each object's
 * components from readComponents, choosing its node, attaching them and adding the children.
 * Components are created by type name through the ObjectFactory and filled in by the function
 * componentReaders holds for that type. The target callback runs in the middle of this walk and
 * can start another load or destroy the reader, so loads are counted and deletion can be put off.
 */
#include "engine/cocostudio/SceneReader.h"

#include <utility>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Log.h"
#include "engine/base/ObjectFactory.h"
#include "engine/base/Vector.h"
#include "engine/cocostudio/Armature.h"
#include "engine/cocostudio/ArmatureDataManager.h"
#include "engine/cocostudio/Components.h"
#include "engine/cocostudio/DocumentFields.h"
#include "engine/cocostudio/GUIReader.h"
#include "engine/ui/UIWidget.h"

using namespace cocos2d;

namespace cocostudio {

namespace {

SceneReader* sharedSceneReader = nullptr;
constexpr const char* kSceneReader = "SceneReader";

// Both "values" and "file" are optional, so a description with neither succeeds and leaves the
// component as created. Returning false makes readComponents drop the component.
bool readAttribute(Component* component, const Json& description, const std::string& folder)
{
    auto* attribute = dynamic_cast<ComAttribute*>(component);
    if (!attribute)
        return false;
    DocumentFields fields(description, kSceneReader, folder, "ComAttribute");
    if (const Json* values = fields.find("values")) {
        if (!values->IsObject()) {
            fields.bad("values");
            return false;
        }
        attribute->setMembers(*values);
    }
    if (fields.find("file")) {
        const std::string path = fields.resource("file", folder);
        return !path.empty() && attribute->parse(path);
    }
    return true;
}

// Exactly one of "sprite" (an image), "ui" (a UI document), "armature"
// ({"file", "name"}) or "node" (an empty node) gives the render's node.
bool readRender(Component* component, const Json& description, const std::string& folder)
{
    auto* render = dynamic_cast<ComRender*>(component);
    if (!render)
        return false;
    DocumentFields fields(description, kSceneReader, folder, "ComRender");
    Node* node = nullptr;
    // The first key present decides, in this order. A sprite that cannot be made does not fall
    // through to "ui"; the node stays null and the component is refused.
    if (fields.find("sprite")) {
        const std::string path = fields.resource("sprite", folder);
        node = path.empty() ? nullptr : Sprite::create(path);
    } else if (fields.find("ui")) {
        const std::string path = fields.resource("ui", folder);
        node = path.empty() ? nullptr : GUIReader::getInstance()->widgetFromJsonFile(path.c_str());
    } else if (const Json* armature = fields.find("armature")) {
        // When "armature" is not an object, the outer description only stands in so that inner can
        // be constructed. The path is then forced empty, so the test below fails before inner is
        // read.
        DocumentFields inner(armature->IsObject() ? *armature : description, kSceneReader, folder, "ComRender/armature");
        std::string name;
        const std::string path = armature->IsObject() ? inner.resource("file", folder) : std::string();
        if (path.empty() || !inner.string("name", &name)) {
            fields.bad("armature");
            return false;
        }
        // The armature is created by name, so the file that defines it has to be loaded first.
        if (ArmatureDataManager::getInstance()->addArmatureFileInfo(path))
            node = Armature::create(name);
    } else if (fields.find("node")) {
        node = Node::create();
    }
    if (!node)
        return false;
    render->setNode(node);
    return true;
}

} // namespace

// One document's walk.
class SceneLoader
{
public:
    // The mode is copied here because a nested load on the same reader overwrites
    // _attachComponentType; the walk under way keeps its own.
    SceneLoader(SceneReader& reader, const std::string& fileName, SceneReader::AttachComponentType attach)
        : _reader(reader), _fileName(fileName), _folder(folderOf(fileName)), _attach(attach)
    {
    }

    Node* load(const std::string& text);

private:
    // Gives the node retained (balanced by the caller), or null.
    Node* readNode(const Json& description, const std::string& where, int depth);
    // The components of one object, each set up; null entries are left out.
    Vector<Component*> readComponents(const DocumentFields& fields, std::vector<const Json*>* descriptions);

    SceneReader& _reader;
    std::string _fileName;
    std::string _folder;
    SceneReader::AttachComponentType _attach;
    // Shared by the whole recursion, so kMaxNodes bounds the document and not one level of it.
    int _nodes = 0;
};

Node* SceneLoader::load(const std::string& text)
{
    // Owns every JSON value of the walk. The description pointers collected by readComponents
    // point into it, so it has to outlive readNode.
    rapidjson::Document document;
    if (!parseStudioDocument(document, text.data(), text.size(), SceneReader::kMaxDocumentBytes,
                             SceneReader::kMaxDepth * 4 + 8, kSceneReader, _fileName))
        return nullptr;
    DocumentFields top(document, kSceneReader, _fileName, "document");
    const Json* root = top.find("root");
    if (!root) {
        top.skip("no root");
        return nullptr;
    }
    // readNode returns a reference the caller owns; autorelease hands it to the pool, so the
    // caller of load has nothing to release.
    Node* node = readNode(*root, "root", 0);
    if (node)
        node->autorelease();
    return node;
}

// The result and descriptions run in parallel: both grow together at the end of the loop body,
// after every check, so index i means the same component in each.
Vector<Component*> SceneLoader::readComponents(const DocumentFields& fields, std::vector<const Json*>* descriptions)
{
    Vector<Component*> components;
    const Json* list = fields.find("components");
    if (!list)
        return components;
    if (!list->IsArray()) {
        fields.bad("components");
        return components;
    }
    int index = 0;
    for (const Json& description : list->GetArray()) {
        // The index counts skipped entries too, so a message names the position in the document:
        // the third entry is "/component 2" even if the first was dropped.
        DocumentFields f(description.IsObject() ? description : *list, kSceneReader, _fileName,
                         fields.where() + "/component " + std::to_string(index++));
        if (!description.IsObject()) {
            f.skip("not a component");
            continue;
        }
        // Counts accepted components, not entries. With 64 accepted, the next object entry ends
        // the loop, while entries skipped earlier use up none of the limit.
        if (components.size() >= SceneReader::kMaxComponentsPerNode) {
            f.skip("too many components; the rest are left out");
            break;
        }
        std::string type;
        if (!f.string("type", &type)) {
            f.skip("no type");
            continue;
        }
        Ref* made = ObjectFactory::getInstance()->createObject(type);
        // The cast gives null both when nothing was created and when the type is registered but is
        // no Component, so one check covers both.
        auto* component = dynamic_cast<Component*>(made);
        if (!component) {
            f.skip(("unknown component type '" + type + "'").c_str());
            continue;
        }
        std::string name;
        if (f.string("name", &name))
            component->setName(name);
        auto& readers = SceneReader::componentReaders();
        auto reader = readers.find(type);
        // A type without a reader is accepted as created, as ComController is unless a reader is
        // registered for it. A failed reader costs only its own component.
        if (reader != readers.end() && !reader->second(component, description, _folder)) {
            f.skip(("cannot set up a component of type '" + type + "'").c_str());
            continue;
        }
        components.pushBack(component);
        descriptions->push_back(&description);
    }
    return components;
}

Node* SceneLoader::readNode(const Json& description, const std::string& where, int depth)
{
    if (!description.IsObject()) {
        log("%s: %s: %s: not a node", kSceneReader, _fileName.c_str(), where.c_str());
        return nullptr;
    }
    DocumentFields fields(description, kSceneReader, _fileName, where);
    if (!fields.admit(&_nodes, SceneReader::kMaxNodes, "nodes"))
        return nullptr;
    std::vector<const Json*> descriptions;
    // Components are read before the node exists because in RENDER_NODE mode one of them supplies
    // it.
    Vector<Component*> components = readComponents(fields, &descriptions);

    // The node that stands for the object, and the render component that
    // supplied it in RENDER_NODE mode.
    Node* node = nullptr;
    Component* standIn = nullptr;
    if (_attach == SceneReader::AttachComponentType::RENDER_NODE) {
        for (Component* component : components) {
            auto* render = dynamic_cast<ComRender*>(component);
            // The first ComRender with a parentless node wins. A node that already has a parent
            // could not be added to this tree, and later ComRenders are attached like other
            // components.
            if (render && render->getNode() && !render->getNode()->getParent()) {
                node = render->getNode();
                standIn = render;
                break;
            }
        }
    }
    if (!node)
        node = Node::create();
    node->retain();
    fields.applyNodeMembers(node);

    for (size_t i = 0; i < descriptions.size(); ++i) {
        Component* component = components.at(static_cast<ssize_t>(i));
        if (component != standIn && !node->addComponent(component))
            log("%s: %s: %s: a component named '%s' is there already", kSceneReader, _fileName.c_str(), where.c_str(),
                component->getName().c_str());
        else if (_reader._target)
            _reader._target(component, const_cast<Json*>(descriptions[i]));
    }

    fields.forEachChild(depth, SceneReader::kMaxDepth, [&](const Json& item, const std::string& path) {
        if (Node* child = readNode(item, path, depth + 1)) {
            // addChild takes its own reference, so the one from readNode is released next. A child
            // that gives null is left out and its siblings are still read.
            node->addChild(child);
            child->release();
        }
    });
    return node;
}

// ---------------------------------------------------------------------------

SceneReader::SceneReader()
{
    // The engine's own components; the program registers the others (ComAudio).
    ObjectFactory* factory = ObjectFactory::getInstance();
    const std::pair<const char*, ObjectFactory::Instance> types[] = {
        {"ComAttribute", &ComAttribute::createInstance},
        {"ComController", &ComController::createInstance},
        {"ComRender", &ComRender::createInstance},
    };
    // The check keeps a class the program registered earlier under one of these names, and lets a
    // reader created after destroyInstance pass over what is already there.
    for (const auto& [type, instance] : types)
        if (!factory->isRegistered(type))
            factory->registerType(ObjectFactory::TInfo(type, instance));
}

std::unordered_map<std::string, SceneReader::ComponentReader>& SceneReader::componentReaders()
{
    // Built on first use and shared by all instances, so readers can be registered before
    // getInstance and outlast destroyInstance.
    static std::unordered_map<std::string, ComponentReader> readers = {
        {"ComAttribute", readAttribute},
        {"ComRender", readRender},
    };
    return readers;
}

SceneReader::~SceneReader()
{
    setRoot(nullptr);
}

SceneReader* SceneReader::getInstance()
{
    if (!sharedSceneReader)
        sharedSceneReader = new SceneReader();
    return sharedSceneReader;
}

void SceneReader::destroyInstance()
{
    // A reader in the middle of a load (a widget's Lua callback can get
    // here) goes when that load ends.
    if (sharedSceneReader && sharedSceneReader->_loading > 0)
        sharedSceneReader->_destroyWhenLoaded = true;
    else
        delete sharedSceneReader;
    // Cleared in both cases, so the next getInstance makes a new reader even while the old one is
    // finishing its load.
    sharedSceneReader = nullptr;
}

const char* SceneReader::sceneReaderVersion()
{
    return "1.0.0";
}

void SceneReader::registerComponentReader(const std::string& type, ComponentReader reader)
{
    // Replaces an earlier entry, the built-in ones included.
    componentReaders()[type] = std::move(reader);
}

void SceneReader::setRoot(Node* root)
{
    // Retaining before releasing keeps the node alive when the same root is set again.
    if (root)
        root->retain();
    if (_root)
        _root->release();
    _root = root;
}

Node* SceneReader::createNodeWithSceneText(const std::string& text, const std::string& fileName,
                                           AttachComponentType attachComponent)
{
    // Static, unlike _loading, because a callback can destroy this reader and load through a new
    // one; the limit has to span both. With eight loads running, a ninth is refused and leaves the
    // kept root and mode untouched.
    static int nestedLoads = 0;
    if (nestedLoads >= kMaxNestedLoads) {
        log("%s: %s: loads nested too deep", kSceneReader, fileName.c_str());
        return nullptr;
    }
    _attachComponentType = attachComponent;
    ++nestedLoads;
    ++_loading;
    SceneLoader loader(*this, fileName, attachComponent);
    Node* root = loader.load(text);
    --_loading;
    --nestedLoads;
    if (_destroyWhenLoaded) {
        // Only the outermost load on this reader deletes it; an inner one ends with _loading at 1
        // or more. Nothing after the delete may touch a member, and root is a local.
        if (_loading == 0)
            delete this;
        return root;
    }
    // A failed load passes null here, which drops the previous scene. With nested loads the outer
    // one ends last, so its root is the one kept.
    setRoot(root);
    return root;
}

Node* SceneReader::createNodeWithSceneFile(const std::string& fileName, AttachComponentType attachComponent)
{
    std::string text;
    if (!readStudioFile(fileName, kMaxDocumentBytes, kSceneReader, &text)) {
        // Leaves the same state as a text that fails to parse: the new mode recorded and no root.
        _attachComponentType = attachComponent;
        setRoot(nullptr);
        return nullptr;
    }
    return createNodeWithSceneText(text, fileName, attachComponent);
}

Node* SceneReader::getNodeByTag(int tag)
{
    if (!_root)
        return nullptr;
    // Depth first, parents before children, without recursion.
    std::vector<Node*> pending{_root};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (node->getTag() == tag)
            return node;
        const auto& children = node->getChildren();
        // Pushed last to first so the first child is popped next. For a root with children A and
        // B, B then A are pushed, and A's whole subtree is searched before B.
        for (ssize_t i = children.size(); i-- > 0;)
            pending.push_back(children.at(i));
    }
    return nullptr;
}

} // namespace cocostudio
