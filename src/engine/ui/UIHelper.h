#pragma once

#include <string>

#include "engine/math/Geometry.h"

namespace cocos2d {

class Node;

namespace ui {

class Widget;

// Searches of a widget tree (the root first, then depth-first in child
// order) and small layout helpers.
class Helper
{
public:
    static Widget* seekWidgetByTag(Widget* root, int tag);
    static Widget* seekWidgetByName(Widget* root, const std::string& name);
    static Widget* seekActionWidgetByActionTag(Widget* root, int tag);
    // `length` UTF-8 characters from character `start`; empty past the end.
    static std::string getSubStringOfUTF8String(const std::string& str, std::string::size_type start,
                                                std::string::size_type length);
    // Turns the layout of doLayout on or off.
    static void changeLayoutSystemActiveState(bool active);
    static bool isLayoutSystemActive();
    // Refreshes the layout components of the root's children (the percent
    // sizes and positions of widget children without one).
    static void doLayout(Node* rootNode);
    // The cap insets kept inside the texture.
    static Rect restrictCapInsetRect(const Rect& capInsets, const Size& textureSize);
    // Whether a text field takes typed text now: it is on the scene the
    // player sees (running) and input is dispatched (it is not while a scene
    // transition runs, when the scene being left still runs).
    static bool takesTypedText(const Node* field);
};

} // namespace ui
} // namespace cocos2d
