#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/platform/Image.h"

// A frame the running program saved as a picture, read back with pixel
// coordinates from the bottom left, as the scene's. Not loaded when the file
// is missing, unreadable or of another size.
class FrameShot
{
public:
    FrameShot(const std::string& path, int width, int height) : _width(width), _height(height)
    {
        auto* image = new cocos2d::Image();
        if (image->initWithImageFile(path) && image->getWidth() == width && image->getHeight() == height) {
            _channels = static_cast<size_t>(image->getDataLen()) / (static_cast<size_t>(width) * height);
            _data.assign(image->getData(), image->getData() + image->getDataLen());
        }
        image->release();
    }
    bool loaded() const { return _channels >= 3; }
    // The pixel's channels, red first.
    const unsigned char* pixel(int x, int y) const
    {
        return &_data[(static_cast<size_t>(_height - 1 - y) * _width + static_cast<size_t>(x)) * _channels];
    }
    // r, g, b of the pixel.
    std::vector<int> rgb(int x, int y) const
    {
        const unsigned char* p = pixel(x, y);
        return {p[0], p[1], p[2]};
    }

private:
    int _width;
    int _height;
    size_t _channels = 0;
    std::vector<unsigned char> _data;
};

// The update script that runs `script` with `shot(name)` defined, which saves
// the frame being drawn as <name>.png in `folder`.
inline std::string scriptTakingShots(const std::string& folder, const std::string& script)
{
    return "local shots = '" + folder + "/'\n"
           "function shot(name)\n"
           "  cc.utils:captureScreen(function(ok) if not ok then print('no shot ' .. name) end end,\n"
           "                         shots .. name .. '.png')\n"
           "end\n" +
           script + "\nreturn {new = function() return {run = function() end} end}\n";
}
