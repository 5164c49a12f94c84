#include "engine/tilemap/TMXLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Director.h"

namespace cocos2d {
namespace experimental {

void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_layerOrientation != TMXOrientationOrtho || _mapTileSize.width <= 0 || _mapTileSize.height <= 0)
    {
        TMXLayerBase::draw(renderer, transform, flags);
        return;
    }
    // The window's corners in layer space bound the tiles in view.
    const Size win = Director::getInstance()->getWinSize();
    const Mat4 toLayer = transform.getInversed();
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Vec2& corner : {Vec2(0, 0), Vec2(win.width, 0), Vec2(0, win.height), Vec2(win.width, win.height)})
    {
        Vec3 p(corner.x, corner.y, 0);
        toLayer.transformPoint(&p);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const float tw = _mapTileSize.width, th = _mapTileSize.height;
    const float W = _layerSize.width, H = _layerSize.height;
    // One tile of margin for tiles larger than the map's or offset.
    const int x0 = static_cast<int>(std::clamp(std::floor(minX / tw) - 1, 0.0f, W));
    const int x1 = static_cast<int>(std::clamp(std::ceil(maxX / tw) + 1, 0.0f, W));
    // Row 0 is the top row: layer y = (H - row - 1) * th.
    const int y0 = static_cast<int>(std::clamp(H - std::ceil(maxY / th) - 1, 0.0f, H));
    const int y1 = static_cast<int>(std::clamp(H - std::floor(minY / th) + 1, 0.0f, H));
    if (_dirty || x0 != _shown[0] || y0 != _shown[1] || x1 != _shown[2] || y1 != _shown[3])
    {
        buildQuads(x0, y0, x1, y1);
        _shown[0] = x0;
        _shown[1] = y0;
        _shown[2] = x1;
        _shown[3] = y1;
    }
    submitQuads(renderer, transform, flags);
    SpriteBatchNode::draw(renderer, transform, flags);
}

std::string TMXLayer::getDescription() const
{
    return "<experimental::TMXLayer | " + _layerName + ">";
}

} // namespace experimental
} // namespace cocos2d
