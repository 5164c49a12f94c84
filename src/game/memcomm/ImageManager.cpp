/*
 * Creates the one CImageManager on the first call and returns that same pointer from then on.
 */
#include "game/memcomm/ImageManager.h"

CImageManager* CImageManager::sharedImageManager()
{
    static CImageManager* instance = new CImageManager();
    return instance;
}
