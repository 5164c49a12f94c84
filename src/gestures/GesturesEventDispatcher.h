#pragma once

#include "engine/2d/EventDispatcher.h"

// The director's event dispatcher, installed at launch. It is switched on
// from the start and passes every event on to the engine's dispatching.
class CGesturesEventDispatcher : public cocos2d::EventDispatcher
{
public:
    CGesturesEventDispatcher();
    ~CGesturesEventDispatcher() override;

    void dispatchEvent(cocos2d::Event* event) override;
};
