/*
 * Creates the one Director on the first call, with a 960 by 640 window until setWinSize.
 */
#include "engine/base/Director.h"

namespace cocos2d {

Director::Director() : _winSize(960.0f, 640.0f)
{
}

Director* Director::getInstance()
{
    static Director* director = new Director();
    return director;
}

} // namespace cocos2d
