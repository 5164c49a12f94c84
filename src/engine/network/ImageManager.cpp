/*
 * Creates one CImageManager on first use and returns it thereafter.
 */
#include "engine/network/ImageManager.h"

namespace cocos2d {

CImageManager* CImageManager::sharedImageManager()
{
    static CImageManager* instance = new CImageManager();
    return instance;
}

} // namespace cocos2d
