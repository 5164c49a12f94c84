#pragma once

#include "engine/2d/Sprite.h"

namespace cocos2d {

// A sprite that turns to face the camera drawing it: towards the camera's
// position (VIEW_POINT_ORIENTED) or parallel to its view plane
// (VIEW_PLANE_ORIENTED, and under orthographic cameras always). Its position
// and scale stay its own.
class BillBoard : public Sprite
{
public:
    enum class Mode
    {
        VIEW_POINT_ORIENTED = 0,
        VIEW_PLANE_ORIENTED = 1,
    };

    static BillBoard* create(Mode mode = Mode::VIEW_POINT_ORIENTED);
    static BillBoard* create(const std::string& filename, Mode mode = Mode::VIEW_POINT_ORIENTED);
    static BillBoard* create(const std::string& filename, const Rect& rect, Mode mode = Mode::VIEW_POINT_ORIENTED);
    static BillBoard* createWithTexture(Texture2D* texture, Mode mode = Mode::VIEW_POINT_ORIENTED);

    BillBoard() = default;

    void setMode(Mode mode) { _mode = mode; }
    Mode getMode() const { return _mode; }

    // The world transform that faces `cameraWorld` (a camera's world matrix),
    // from the unturned one.
    Mat4 facingTransform(const Mat4& world, const Mat4& cameraWorld, bool perspective) const;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    std::string getDescription() const override;

private:
    template <typename Init>
    static BillBoard* make(Mode mode, Init init);
    Mode _mode = Mode::VIEW_POINT_ORIENTED;
};

} // namespace cocos2d
