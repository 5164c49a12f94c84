#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace cocostudio {
namespace timeline {
class ActionTimeline;
}
} // namespace cocostudio

namespace cocos2d {

class Node;
class Ref;
namespace ui {
class Widget;
}

// Reads the node trees of scene and UI layouts: the "node" object of a
// document of the JSON form described in the README, or of its binary
// encoding (NodeTreeBinary.h). A document is untrusted: unknown classes,
// missing resources and malformed values are skipped with a log line and the
// rest of the tree still loads; nesting, node counts, nested files and sizes
// are bounded, and resource names are relative paths that never climb out of
// the document's folder or the search paths.
class CSLoader
{
public:
    using NodeLoadCallback = std::function<void(Ref*)>;
    // What a widget's callback calls: the widget and, for touch and event
    // callbacks, the event's number (0 for clicks).
    using WidgetCallback = std::function<void(Ref* sender, int eventType)>;
    // Finds the function named `name` for a callback of `type` ("Click",
    // "Touch" or "Event") of `sender` on `handler`; an empty function when it
    // has none. The script host installs one; the engine has no names to
    // look up.
    using CallbackLocator = std::function<WidgetCallback(ui::Widget* sender, Node* handler, const std::string& name,
                                                         const std::string& type)>;

    CSLoader();

    // The shared loader, made on first use. destroyInstance returns it to
    // the state of a new loader; it stays at the same address, as scripts
    // may hold it.
    static CSLoader* getInstance();
    static void destroyInstance();

    // A tree from a file of either form: the binary one for names ending in
    // ".csb", the JSON one for all others. `callback`, when set, hears every
    // node made, children before their parent.
    static Node* createNode(const std::string& filename);
    static Node* createNode(const std::string& filename, const NodeLoadCallback& callback);

    // A new timeline action (autoreleased) from the "timeline" object of a
    // document of either form, through ActionTimelineCache, which keeps one
    // per file name; null when there is none.
    static cocostudio::timeline::ActionTimeline* createTimeline(const std::string& filename);

    Node* createNodeFromJson(const std::string& filename);
    Node* createNodeWithFlatBuffersFile(const std::string& filename);
    // Either form, told apart by the binary form's leading bytes.
    Node* createNodeWithFlatBuffersForSimulator(const std::string& filename);
    Node* loadNodeWithFile(const std::string& filename);
    // A document held in memory, of either form; its resources are looked
    // up under the JSON path.
    Node* loadNodeWithContent(const std::string& content);

    // Makes `sender` call the function that the callback locator finds on
    // `handler` under `callbackName` when it is clicked ("Click"), touched
    // ("Touch") or sends its own event ("Event": check boxes, sliders, text
    // fields, page, list and scroll views). False, with a log line, when an
    // argument is missing, the type is none of these or nothing is found.
    bool bindCallback(const std::string& callbackName, const std::string& callbackType, ui::Widget* sender,
                      Node* handler);
    static void setCallbackLocator(CallbackLocator locator);

    // The folder that resource names of loadNodeWithContent, and of every
    // load while recording is off, are relative to. While recording is on
    // (the default), loading a file sets it to that file's folder.
    void setJsonPath(std::string jsonPath) { _jsonPath = std::move(jsonPath); }
    std::string getJsonPath() const { return _jsonPath; }
    void setRecordJsonPath(bool record) { _recordJsonPath = record; }
    bool isRecordJsonPath() const { return _recordJsonPath; }

    // Registers the built-in node classes (the constructor does; again is
    // harmless). purge forgets the JSON path.
    void init();
    void purge();

    // Bounds on what one document may hold.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxNodes = 4096;
    static constexpr int kMaxNestedFiles = 8;
    static constexpr size_t kMaxDocumentBytes = 8u << 20;

private:
    friend class NodeTreeReader;
    enum class Form
    {
        Json,
        Binary,
        Either
    };
    using Factory = Node* (*)();

    Node* loadFile(const std::string& filename, Form form, const NodeLoadCallback& callback);

    std::unordered_map<std::string, Factory> _classes;
    std::string _jsonPath;
    bool _recordJsonPath = true;
};

} // namespace cocos2d
