#include "engine/2d/TextureFile.h"

#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/TextureCache.h"

namespace cocos2d {

Texture2D* loadTextureFile(const std::string& filename, const char* who)
{
    // Checked first (silently) so a missing file is reported once, not by every layer.
    if (!FileUtils::getInstance()->isFileExist(filename)) {
        log("-----%s: no image file %s-----", who, filename.c_str());
        return nullptr;
    }
    return Director::getInstance()->getTextureCache()->addImage(filename);
}

} // namespace cocos2d
