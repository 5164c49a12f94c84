/*
 * Keeps a fixed table of device sizes in which the index identifies a size: the menu code writes
 * it into an item's id and later turns it back into a size here, so both lookups depend on the
 * order of the entries.
 */
#include "shell/ScreenSizeList.h"

#include <algorithm>

#include "shell/FrameSide.h"

ScreenSizeList* ScreenSizeList::getInstance()
{
    static ScreenSizeList* list = new ScreenSizeList(); // lives as long as the process
    return list;
}

ScreenSizeList::ScreenSizeList()
    : _sizes{
          {"iPhone 3Gs (320x480)", 320, 480},       {"iPhone 4 (640x960)", 640, 960},
          {"iPhone 5 (640x1136)", 640, 1136},       {"iPhone 6 (750x1334)", 750, 1334},
          {"iPhone 6Plus (1242x2208)", 1242, 2208}, {"iPad (768x1024)", 768, 1024},
          {"iPad Retina (1536x2048)", 1536, 2048},  {"Android (480x800)", 480, 800},
          {"Android (480x854)", 480, 854},          {"Android (540x960)", 540, 960},
          {"Android (600x1024)", 600, 1024},        {"Android (720x1280)", 720, 1280},
          {"Android (800x1280)", 800, 1280},        {"Android (1080x1920)", 1080, 1920},
      }
{
}

ScreenSize ScreenSizeList::getScreenSize(int index) const
{
    if (index < 0 || index >= count())
        return ScreenSize();
    return _sizes[static_cast<size_t>(index)];
}

int ScreenSizeList::findScreenSize(const cocos2d::Size& frameSize) const
{
    const int w = truncatedSide(frameSize.width);
    const int h = truncatedSide(frameSize.height);
    const int smaller = std::min(w, h);
    const int larger = std::max(w, h);
    // The walk stops at the first match. A 1136 by 640 frame gives smaller 640 and larger 1136,
    // hence index 2. An entry wider than it is high could never match.
    for (size_t i = 0; i < _sizes.size(); ++i)
    {
        if (_sizes[i].width == smaller && _sizes[i].height == larger)
            return static_cast<int>(i);
    }
    return -1;
}
