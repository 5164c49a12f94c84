/*
 * Keeps UI animations by file and action name, and builds them from a parsed JSON document.
 * Loading runs through ActionReader, which descends from actions to nodes to frames, logs what it
 * refuses and goes on with the rest; its results then replace the file's earlier actions. Playing
 * and stopping look an action up by the same shortened file name and hand over to it. Nodes are
 * bound to their widgets while reading, so the widget tree must exist before its document is
 * loaded.
 */
#include "engine/cocostudio/ActionManagerEx.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "engine/2d/Node.h"
#include "engine/base/Log.h"
#include "engine/ui/UIWidget.h"

using namespace cocos2d;

namespace cocostudio {

namespace {

ActionManagerEx* s_actionManager = nullptr;

// Bounds on what one document may ask for.
constexpr rapidjson::SizeType kMaxActions = 256;
constexpr rapidjson::SizeType kMaxNodesPerAction = 1024;
// The limits above already allow 262144 nodes, so frames are counted over the whole document and
// not per node.
constexpr int kMaxFramesPerDocument = 65536;
// A float holds whole numbers exactly up to 16777216, so an index within this bound survives the
// conversion to float when ActionNode works out frame times.
constexpr int kMaxFrameIndex = 1000000;
constexpr rapidjson::SizeType kMaxEasingParameters = 16;
constexpr float kMaxUnitTime = 3600.0f;
constexpr float kDefaultUnitTime = 0.1f;

// Null counts as an empty name. Both slash styles end a folder, so files of the same name in
// different folders share one entry.
std::string fileKey(const char* jsonName)
{
    const std::string path = jsonName ? jsonName : "";
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first widget under (or at) `node` with the action tag.
Node* findByActionTag(Node* node, int tag)
{
    if (!node)
        return nullptr;
    // A parent is tested before its children, and an earlier child's whole subtree before the next
    // child; when a tag occurs twice, the first in that order wins.
    if (auto* widget = dynamic_cast<ui::Widget*>(node); widget && widget->getActionTag() == tag)
        return widget;
    for (Node* child : node->getChildren())
        if (Node* found = findByActionTag(child, tag))
            return found;
    return nullptr;
}

// A member's value when it is a finite number within [low, high].
bool numberIn(const rapidjson::Value& object, const char* key, double low, double high, double* out)
{
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !it->value.IsNumber())
        return false;
    const double value = it->value.GetDouble();
    // NaN would pass both range comparisons, as they are false for it, so it needs its own test.
    // The output is written only on success, which lets callers preload a default.
    if (!std::isfinite(value) || value < low || value > high)
        return false;
    *out = value;
    return true;
}

// The range is checked before the cast because a double beyond int has no defined conversion; the
// bounds given must therefore fit an int. 3.0 counts as an integer, 3.5 does not.
bool integerIn(const rapidjson::Value& object, const char* key, double low, double high, int* out)
{
    double value = 0;
    if (!numberIn(object, key, low, high, &value) || value != std::floor(value))
        return false;
    *out = static_cast<int>(value);
    return true;
}

// Lets optional members be told apart from bad ones: a missing one takes its default in silence, a
// bad one is logged. A member set to null counts as present.
bool has(const rapidjson::Value& object, const char* key)
{
    return object.HasMember(key);
}

// Values within this bound stay finite when narrowed to float, which the frame setters demand.
constexpr double kMaxValue = 1e7;

// Reads the document's actions, saying what it skips and why.
class ActionReader
{
public:
    // The root is not retained: the reader is a temporary that lives for one call of
    // initWithDictionary.
    ActionReader(std::string file, Node* root) : _file(std::move(file)), _root(root) {}

    void readAnimation(const rapidjson::Value& document, Vector<ActionObject*>* actions)
    {
        if (!document.IsObject())
            return fail("", "the document is not a JSON object");
        auto animation = document.FindMember("animation");
        if (animation == document.MemberEnd())
            return;
        if (!animation->value.IsObject())
            return fail("", "\"animation\" is not an object");
        auto list = animation->value.FindMember("actions");
        if (list == animation->value.MemberEnd())
            return;
        if (!list->value.IsArray())
            return fail("", "\"actions\" is not a list");
        const rapidjson::SizeType count = list->value.Size();
        if (count > kMaxActions)
            fail("", "more than " + std::to_string(kMaxActions) + " actions; the rest are skipped");
        for (rapidjson::SizeType i = 0; i < count && i < kMaxActions; ++i)
            if (ActionObject* action = readAction(list->value[i], i))
                actions->pushBack(action);
    }

private:
    // Log lines name the action by position until its name is known. From then on it is kept even
    // when its loop flag, unit time or node list is malformed.
    ActionObject* readAction(const rapidjson::Value& json, rapidjson::SizeType position)
    {
        const std::string where = "action " + std::to_string(position);
        // fail returns nothing, so the comma lets one statement both log and return null.
        if (!json.IsObject())
            return fail(where, "not an object"), nullptr;
        auto name = json.FindMember("name");
        if (name == json.MemberEnd() || !name->value.IsString())
            return fail(where, "no \"name\" text"), nullptr;
        auto* action = new ActionObject();
        action->autorelease();
        action->setName(name->value.GetString());
        const std::string named = "action \"" + std::string(name->value.GetString()) + "\"";

        auto loop = json.FindMember("loop");
        if (loop != json.MemberEnd()) {
            if (loop->value.IsBool())
                action->setLoop(loop->value.GetBool());
            else
                fail(named, "\"loop\" is not true or false; the action does not loop");
        }
        double unitTime = kDefaultUnitTime;
        // A zero passes numberIn and overwrites unitTime, which is why the default is put back
        // below.
        if (has(json, "unitTime") && (!numberIn(json, "unitTime", 0, kMaxUnitTime, &unitTime) || unitTime <= 0)) {
            fail(named, "\"unitTime\" is not a number of seconds above 0; 0.1 is taken");
            unitTime = kDefaultUnitTime;
        }
        action->setUnitTime(static_cast<float>(unitTime));

        auto nodes = json.FindMember("nodes");
        if (nodes == json.MemberEnd())
            return action;
        if (!nodes->value.IsArray())
            return fail(named, "\"nodes\" is not a list"), action;
        const rapidjson::SizeType count = nodes->value.Size();
        if (count > kMaxNodesPerAction)
            fail(named, "more than " + std::to_string(kMaxNodesPerAction) + " nodes; the rest are skipped");
        for (rapidjson::SizeType i = 0; i < count && i < kMaxNodesPerAction; ++i)
            if (ActionNode* node = readNode(nodes->value[i], named + ", node " + std::to_string(i)))
                action->addActionNode(node);
        return action;
    }

    // Drops the node when its tag or widget is missing, but keeps it with the frames read so far
    // when the frame list is at fault.
    ActionNode* readNode(const rapidjson::Value& json, const std::string& where)
    {
        int tag = 0;
        if (!json.IsObject() || !integerIn(json, "actionTag", INT_MIN, INT_MAX, &tag))
            return fail(where, "no integer \"actionTag\""), nullptr;
        Node* widget = findByActionTag(_root, tag);
        if (!widget)
            return fail(where, "no widget has the action tag " + std::to_string(tag)), nullptr;
        auto* node = new ActionNode();
        node->autorelease();
        node->setActionTag(tag);
        node->setObject(widget);
        auto frames = json.FindMember("frames");
        if (frames == json.MemberEnd())
            return node;
        if (!frames->value.IsArray())
            return fail(where, "\"frames\" is not a list"), node;
        for (rapidjson::SizeType i = 0; i < frames->value.Size(); ++i) {
            // Only accepted frames count. Once the bound is reached this node keeps what it has,
            // and later nodes that list frames are kept without them.
            if (_frames >= kMaxFramesPerDocument)
                return fail(where, "more than " + std::to_string(kMaxFramesPerDocument) +
                                       " frames in the document; the rest are skipped"),
                       node;
            if (ActionFrame* frame = readFrame(frames->value[i], where + ", frame " + std::to_string(i))) {
                // addFrame orders frames by index within their kind and replaces one whose index
                // is taken, so the order in the document matters only for duplicates.
                node->addFrame(frame);
                ++_frames;
            }
        }
        return node;
    }

    // A malformed member drops the whole frame. A missing easing means linear, while a missing
    // index is refused because the frame would have no place in time.
    ActionFrame* readFrame(const rapidjson::Value& json, const std::string& where)
    {
        if (!json.IsObject())
            return fail(where, "not an object"), nullptr;
        auto kindMember = json.FindMember("kind");
        if (kindMember == json.MemberEnd() || !kindMember->value.IsString())
            return fail(where, "no \"kind\" text"), nullptr;
        const std::string kind = kindMember->value.GetString();
        ActionFrame* frame = makeFrame(json, kind, where);
        if (!frame)
            return nullptr;
        // With the frame in the autorelease pool before the remaining checks, the early returns
        // below need not release it.
        frame->autorelease();
        int index = 0;
        if (!integerIn(json, "index", 0, kMaxFrameIndex, &index))
            return fail(where, "\"index\" is not a whole number from 0 to " + std::to_string(kMaxFrameIndex)), nullptr;
        frame->setFrameIndex(index);
        int easing = static_cast<int>(FrameEaseType::Linear);
        if (has(json, "easing") && !integerIn(json, "easing", INT_MIN, INT_MAX, &easing))
            return fail(where, "\"easing\" is not a whole number"), nullptr;
        // Numbers without an ease are let through: for 99, getEasingAction returns the action
        // unwrapped.
        frame->setEasingType(easing);
        auto parameters = json.FindMember("easingParameters");
        if (parameters != json.MemberEnd()) {
            std::vector<float> values;
            if (!readParameters(parameters->value, &values))
                return fail(where, "\"easingParameters\" is not a list of at most " +
                                       std::to_string(kMaxEasingParameters) + " numbers from -1e+07 to 1e+07"),
                       nullptr;
            frame->setEasingParameter(values);
        }
        return frame;
    }

    // On failure the list may be partly filled; the caller discards it together with the frame.
    static bool readParameters(const rapidjson::Value& json, std::vector<float>* values)
    {
        if (!json.IsArray() || json.Size() > kMaxEasingParameters)
            return false;
        for (const rapidjson::Value& item : json.GetArray()) {
            // The negated comparison also refuses NaN, for which <= is false.
            if (!item.IsNumber() || !(std::fabs(item.GetDouble()) <= kMaxValue))
                return false;
            values->push_back(item.GetFloat());
        }
        return true;
    }

    // A new frame of `kind` with its values (not yet autoreleased), or null
    // with a log line.
    ActionFrame* makeFrame(const rapidjson::Value& json, const std::string& kind, const std::string& where)
    {
        // Preset to what a missing member means: 0 for a move or rotation, 1 for a scale, 255 for
        // a fade. Values are read before the frame is created, so a refusal leaves no object to
        // release.
        double x = 0, y = 0;
        if (kind == "move") {
            if (!optionalNumber(json, "x", -kMaxValue, kMaxValue, &x, where) ||
                !optionalNumber(json, "y", -kMaxValue, kMaxValue, &y, where))
                return nullptr;
            auto* frame = new ActionMoveFrame();
            frame->setPosition(Vec2(static_cast<float>(x), static_cast<float>(y)));
            return frame;
        }
        if (kind == "scale") {
            x = y = 1;
            if (!optionalNumber(json, "scaleX", -kMaxValue, kMaxValue, &x, where) ||
                !optionalNumber(json, "scaleY", -kMaxValue, kMaxValue, &y, where))
                return nullptr;
            auto* frame = new ActionScaleFrame();
            frame->setScaleX(static_cast<float>(x));
            frame->setScaleY(static_cast<float>(y));
            return frame;
        }
        if (kind == "rotation") {
            if (!optionalNumber(json, "rotation", -kMaxValue, kMaxValue, &x, where))
                return nullptr;
            auto* frame = new ActionRotationFrame();
            frame->setRotation(static_cast<float>(x));
            return frame;
        }
        if (kind == "fade") {
            x = 255;
            if (!optionalNumber(json, "opacity", 0, 255, &x, where))
                return nullptr;
            auto* frame = new ActionFadeFrame();
            // Opacity may have a fraction and is rounded, halves upwards: 127.5 becomes 128.
            frame->setOpacity(static_cast<int>(std::lround(x)));
            return frame;
        }
        if (kind == "tint") {
            Color3B color = Color3B::WHITE;
            if (has(json, "color") && !readColor(json["color"], &color))
                return fail(where, "\"color\" is not a list of three whole numbers from 0 to 255"), nullptr;
            auto* frame = new ActionTintFrame();
            frame->setColor(color);
            return frame;
        }
        fail(where, "unknown kind \"" + kind + "\"");
        return nullptr;
    }

    // True when the member is absent (leaving *out) or a number in range.
    bool optionalNumber(const rapidjson::Value& json, const char* key, double low, double high, double* out,
                        const std::string& where)
    {
        if (!has(json, key) || numberIn(json, key, low, high, out))
            return true;
        fail(where, "\"" + std::string(key) + "\" is not a number from " + number(low) + " to " + number(high));
        return false;
    }

    static bool readColor(const rapidjson::Value& json, Color3B* color)
    {
        if (!json.IsArray() || json.Size() != 3)
            return false;
        uint8_t parts[3];
        for (rapidjson::SizeType i = 0; i < 3; ++i) {
            const rapidjson::Value& part = json[i];
            // Fractions are refused here, unlike in opacity. NaN passes the two range tests but is
            // unequal to its own floor. The cast below relies on the range, as a double outside it
            // has no defined conversion to uint8_t.
            if (!part.IsNumber() || part.GetDouble() < 0 || part.GetDouble() > 255 ||
                part.GetDouble() != std::floor(part.GetDouble()))
                return false;
            parts[i] = static_cast<uint8_t>(part.GetDouble());
        }
        *color = Color3B(parts[0], parts[1], parts[2]);
        return true;
    }

    // Short form for log lines: 1e7 prints as 1e+07 and 255 as 255.
    static std::string number(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    // Builds lines such as: ActionManagerEx: login.json: action "open", node 2: no integer
    // "actionTag". An empty place is left out.
    void fail(const std::string& where, const std::string& what) const
    {
        const std::string line = "ActionManagerEx: " + _file + (where.empty() ? "" : ": " + where) + ": " + what;
        // The line can hold text from the document, so it is passed as an argument; a percent sign
        // in a name would otherwise be read as a format.
        log("%s", line.c_str());
    }

    std::string _file;
    Node* _root;
    int _frames = 0;
};

} // namespace

// Created on first use; after destroyInstance the next call makes a new, empty manager.
ActionManagerEx* ActionManagerEx::getInstance()
{
    if (!s_actionManager)
        s_actionManager = new ActionManagerEx();
    return s_actionManager;
}

void ActionManagerEx::destroyInstance()
{
    if (!s_actionManager)
        return;
    ActionManagerEx* instance = s_actionManager;
    // Cleared before the actions stop, so that a getInstance call made meanwhile creates a new
    // manager instead of reaching this one.
    s_actionManager = nullptr;
    // Done explicitly because release gives up just one reference: with another holder the
    // destructor would not run yet and the actions would go on.
    instance->releaseActions();
    instance->release();
}

ActionManagerEx::~ActionManagerEx()
{
    releaseActions();
}

void ActionManagerEx::initWithDictionary(const char* jsonName, const rapidjson::Value& dic, Ref* root)
{
    const std::string key = fileKey(jsonName);
    Vector<ActionObject*> actions;
    // The new actions are complete before the old ones are touched. A root that is not a Node
    // becomes null here, and then no action tag finds a widget.
    ActionReader(key, dynamic_cast<Node*>(root)).readAnimation(dic, &actions);
    auto held = _actions.find(key);
    if (held != _actions.end()) {
        for (ActionObject* action : held->second)
            action->stop();
        // emplace leaves an existing entry as it is, so the old one has to go first. If the
        // document yields no action, the file is unknown afterwards.
        _actions.erase(held);
    }
    if (!actions.empty())
        _actions.emplace(key, std::move(actions));
}

ActionObject* ActionManagerEx::getActionByName(const char* jsonName, const char* actionName)
{
    if (!jsonName || !actionName)
        return nullptr;
    auto held = _actions.find(fileKey(jsonName));
    if (held == _actions.end())
        return nullptr;
    // Nothing stops a document from repeating a name; the first action in document order answers,
    // and later ones cannot be reached by name.
    for (ActionObject* action : held->second)
        if (std::strcmp(action->getName(), actionName) == 0)
            return action;
    return nullptr;
}

ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName)
{
    ActionObject* action = getActionByName(jsonName, actionName);
    if (action)
        action->play();
    return action;
}

// The callback is handed on only when the action is found; a null result tells the caller that it
// was not.
ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName, CallFunc* func)
{
    ActionObject* action = getActionByName(jsonName, actionName);
    if (action)
        action->play(func);
    return action;
}

ActionObject* ActionManagerEx::stopActionByName(const char* jsonName, const char* actionName)
{
    ActionObject* action = getActionByName(jsonName, actionName);
    if (action)
        action->stop();
    return action;
}

void ActionManagerEx::releaseActions()
{
    // The map is moved out before anything stops, so a call back into the manager meanwhile finds
    // no old action and cannot disturb the loop. A moved-from map has no guaranteed content, hence
    // the clear.
    auto old = std::move(_actions);
    _actions.clear();
    for (auto& entry : old)
        for (ActionObject* action : entry.second)
            action->stop();
}

} // namespace cocostudio
