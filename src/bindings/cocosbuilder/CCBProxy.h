#pragma once

#include "engine/2d/Layer.h"
#include "engine/cocosbuilder/CCBReader.h"
#include "script/ScriptHandlerMgr.h"

// The layer scripts create to make CocosBuilder readers, read documents with
// itself as owner, name the Lua type of a loaded node and bind Lua handlers
// to the menu items of a loaded graph.
class CCBProxy : public cocos2d::Layer
{
public:
    static CCBProxy* create();
    ~CCBProxy() override;

    cocosbuilder::CCBReader* createCCBReader();
    // Null for a null node, "No Support" for a class with no Lua name here.
    const char* getNodeTypeName(cocos2d::Node* node);
    cocos2d::Node* readCCBFromFile(const char* fileName, cocosbuilder::CCBReader* reader, bool setOwner = false);
    void setCallback(cocos2d::Node* node, int handler, int controlEvents = 0);

protected:
    CCBProxy() = default;
};
