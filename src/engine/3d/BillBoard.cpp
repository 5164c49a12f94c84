/*
 * Draws a sprite turned towards the camera being visited. On each visit facingTransform() builds
 * the world matrix wanted, and visit() works back to the parent transform that yields it. The
 * node's own rotation is thereby replaced, while its anchor position and the lengths of its axes
 * are kept.
 */
#include "engine/3d/BillBoard.h"

#include "engine/2d/Camera.h"

namespace cocos2d {

namespace {

// Matrices are stored by column: 0 to 2 hold the axes and 3 the position, so column 3 starts at
// m[12].
Vec3 column(const Mat4& m, int c)
{
    return Vec3(m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]);
}

void setColumn(Mat4* m, int c, const Vec3& v)
{
    m->m[c * 4] = v.x;
    m->m[c * 4 + 1] = v.y;
    m->m[c * 4 + 2] = v.z;
}

} // namespace

template <typename Init>
BillBoard* BillBoard::make(Mode mode, Init init)
{
    auto* billboard = new BillBoard();
    // A sprite that fails to initialise is deleted directly, as it has not been handed to the
    // autorelease pool yet.
    if (!init(billboard)) {
        delete billboard;
        return nullptr;
    }
    billboard->_mode = mode;
    billboard->autorelease();
    return billboard;
}

BillBoard* BillBoard::create(Mode mode)
{
    return make(mode, [](BillBoard* b) { return b->init(); });
}

BillBoard* BillBoard::create(const std::string& filename, Mode mode)
{
    return make(mode, [&](BillBoard* b) { return b->initWithFile(filename); });
}

BillBoard* BillBoard::create(const std::string& filename, const Rect& rect, Mode mode)
{
    return make(mode, [&](BillBoard* b) { return b->initWithFile(filename, rect); });
}

BillBoard* BillBoard::createWithTexture(Texture2D* texture, Mode mode)
{
    return make(mode, [&](BillBoard* b) { return b->initWithTexture(texture); });
}

Mat4 BillBoard::facingTransform(const Mat4& world, const Mat4& cameraWorld, bool perspective) const
{
    // The anchor stays where it is; the axes turn, keeping their lengths.
    const Vec2 anchor = getAnchorPointInPoints();
    Vec3 pivot(anchor.x, anchor.y, 0);
    world.transformPoint(&pivot);
    const float sx = column(world, 0).length(), sy = column(world, 1).length(), sz = column(world, 2).length();

    // A camera looks along its negative z axis, so its positive z is the direction a sprite must
    // face. This alone makes sprites parallel to the view plane; the branch below aims each one at
    // the camera's position instead.
    Vec3 z = column(cameraWorld, 2).getNormalized();
    Vec3 up = column(cameraWorld, 1).getNormalized();
    if (_mode == Mode::VIEW_POINT_ORIENTED && perspective) {
        const Vec3 toCamera = column(cameraWorld, 3) - pivot;
        if (toCamera.lengthSquared() > 0)
            z = toCamera.getNormalized();
    }
    Vec3 x = up.cross(z);
    // When up and z are nearly parallel, their cross product has no usable direction, so the
    // camera's own x axis stands in.
    if (x.lengthSquared() < 1e-12f)
        x = column(cameraWorld, 0);
    x.normalize();
    // z and x are perpendicular unit vectors here, so y has length 1 and needs no normalising.
    const Vec3 y = z.cross(x);

    Mat4 turned;
    setColumn(&turned, 0, x * sx);
    setColumn(&turned, 1, y * sy);
    setColumn(&turned, 2, z * sz);
    setColumn(&turned, 3, pivot);
    Mat4 offset;
    // Moves the anchor to the origin before turning: an anchor of (50, 20) becomes (0, 0), which
    // column 3 then places at the pivot.
    Mat4::createTranslation(-anchor.x, -anchor.y, 0, &offset);
    return turned * offset;
}

void BillBoard::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    Camera* camera = Camera::getVisitingCamera();
    if (!camera) {
        Sprite::visit(renderer, parentTransform, parentFlags);
        return;
    }
    // Node::visit multiplies the parent's transform by the node's own; hand
    // it the parent transform that makes the product face the camera.
    const Mat4& local = getNodeToParentTransform();
    const Mat4 facing = facingTransform(parentTransform * local, camera->getNodeToWorldTransform(),
                                        camera->getType() == Camera::Type::PERSPECTIVE);
    _transformUpdated = true;
    // facing * inverse(local) * local is facing again. The dirty flag is forced because the camera
    // can move while the node itself stays unchanged.
    Sprite::visit(renderer, facing * local.getInversed(), parentFlags | FLAGS_TRANSFORM_DIRTY);
}

std::string BillBoard::getDescription() const
{
    return "<BillBoard | tag = " + std::to_string(getTag()) + ", mode = " + std::to_string(static_cast<int>(_mode)) +
           ">";
}

} // namespace cocos2d
