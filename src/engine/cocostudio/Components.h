#pragma once

#include <string>

#include <rapidjson/document.h>

#include "engine/2d/Component.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Value.h"

namespace cocos2d {
class Node;
}

namespace cocostudio {

// A key-value store attached to a node; values set by scripts or read from a
// JSON object file.
class ComAttribute : public cocos2d::Component
{
public:
    static ComAttribute* create();
    static cocos2d::Ref* createInstance() { return create(); }
    bool init() override;

    void setInt(const std::string& key, int value) { _dict[key] = cocos2d::Value(value); }
    // A number that is not finite is refused with a line; the key keeps what it had.
    void setFloat(const std::string& key, float value)
    {
        if (cocos2d::acceptFinite("ComAttribute setFloat", {value}))
            _dict[key] = cocos2d::Value(value);
    }
    void setBool(const std::string& key, bool value) { _dict[key] = cocos2d::Value(value); }
    void setString(const std::string& key, const std::string& value) { _dict[key] = cocos2d::Value(value); }
    int getInt(const std::string& key, int def = 0) const;
    float getFloat(const std::string& key, float def = 0) const;
    bool getBool(const std::string& key, bool def = false) const;
    std::string getString(const std::string& key, const std::string& def = "") const;
    // Adds the members of the file's top JSON object; false when it cannot be read.
    bool parse(const std::string& jsonFile);
    // Adds the boolean, number and string members of a JSON object.
    void setMembers(const rapidjson::Value& object);

private:
    const cocos2d::Value* find(const std::string& key) const;
    cocos2d::ValueMap _dict;
};

// Updates its owner every frame.
class ComController : public cocos2d::Component
{
public:
    static ComController* create();
    static cocos2d::Ref* createInstance() { return create(); }
    ComController();
    bool init() override;
    void onEnter() override;
};

// Shows a node as a child of its owner while attached.
class ComRender : public cocos2d::Component
{
public:
    static ComRender* create();
    static ComRender* create(cocos2d::Node* node, const char* comName);
    static cocos2d::Ref* createInstance() { return create(); }
    ~ComRender() override;

    virtual void setNode(cocos2d::Node* node);
    virtual cocos2d::Node* getNode() { return _render; }
    void onEnter() override;
    void onExit() override;

private:
    cocos2d::Node* _render = nullptr;
};

} // namespace cocostudio
