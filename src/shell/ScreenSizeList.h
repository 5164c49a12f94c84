#pragma once

#include <string>
#include <vector>

#include "engine/math/Geometry.h"

// A named screen size; the built-in ones are portrait-wise (width <= height).
struct ScreenSize
{
    std::string title;
    int width = 0;
    int height = 0;
};

// The built-in screen sizes behind the View menu's size items.
class ScreenSizeList
{
public:
    static ScreenSizeList* getInstance();

    int count() const { return static_cast<int>(_sizes.size()); }
    // `index` should lie within the list; any other gives an empty size (0 by 0).
    ScreenSize getScreenSize(int index) const;
    // The first size whose width is the frame's smaller side and whose height
    // its larger one (sides truncated), or -1: the orientation does not matter.
    int findScreenSize(const cocos2d::Size& frameSize) const;

private:
    ScreenSizeList();

    std::vector<ScreenSize> _sizes;
};
