/*
 * Turns a skeleton and its atlas into a scene node and draws the current pose as textured
 * triangles, one batch for each run of slots that use the same atlas page. The constructors load
 * the data; if that fails, _skeleton stays null and the public methods that need a pose test for
 * it. In each draw(), buildGeometry() rewrites the shared vertex and index arrays from the slots
 * and bones, then a command is queued for each batch, pointing into those arrays. Arrays and
 * commands are therefore members, so that they outlast the call.
 */
#include "engine/spine/SkeletonRenderer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <map>

#include "engine/2d/DrawNode.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/math/AffineTransform.h"
#include "engine/platform/FileUtils.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

namespace spine {

namespace {

// 0..1 to 0..255; anything else (NaN too) to the nearest end.
uint8_t toByte(float unit)
{
    const float clamped = unit > 0 ? (unit < 1 ? unit : 1) : 0;
    // Adding a half rounds to the nearest byte: 0.5 gives 128, and 1 gives 255.5, which is cut to
    // 255.
    return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

// The scale of the skeleton's lengths and places; a node made with one that
// is no finite number is not loaded, so its factory answers null.
bool acceptScale(float scale)
{
    return cocos2d::acceptFinite("spine createWithFile", {scale});
}

// The attachment's four corners in skeleton space, in offsets order.
void worldCorners(const RegionAttachment& attachment, const Bone& bone, float out[8])
{
    // Each corner goes through the bone's 2x2 matrix and is then moved to the bone's place. With a
    // and d at 1, b and c at 0 and the bone at (10, 20), an offset of (-5, 5) lands on (5, 25).
    for (int i = 0; i < 8; i += 2) {
        const float x = attachment.offsets[i], y = attachment.offsets[i + 1];
        out[i] = bone.a * x + bone.b * y + bone.worldX;
        out[i + 1] = bone.c * x + bone.d * y + bone.worldY;
    }
}

} // namespace

SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                                   float scale)
{
    auto* node = new SkeletonRenderer(skeletonDataFile, atlasFile, scale);
    return autoreleaseIfInitialised(node, node->isLoaded());
}

// The shared pointer made below has a deleter that does nothing, so the caller must keep the atlas
// alive for as long as the node uses it.
SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonDataFile, Atlas* atlas, float scale)
{
    if (!acceptScale(scale))
        return nullptr;
    if (!atlas) {
        cocos2d::log("-----spine: no atlas for %s-----", skeletonDataFile.c_str());
        return nullptr;
    }
    // The caller keeps its atlas; the node shares it without owning it.
    auto* node = new SkeletonRenderer(skeletonDataFile, std::shared_ptr<Atlas>(atlas, [](Atlas*) {}), scale);
    return autoreleaseIfInitialised(node, node->isLoaded());
}

// A constructor can't return a failure, so each early return leaves _skeleton null and the factory
// asks isLoaded().
SkeletonRenderer::SkeletonRenderer(const std::string& skeletonDataFile, const std::string& atlasFile, float scale)
{
    prepare();
    if (!acceptScale(scale))
        return;
    // Nodes made from the same files at the same scale share what was read
    // while any of them lives.
    static std::map<std::string, std::weak_ptr<SkeletonData>> shared;
    auto* files = cocos2d::FileUtils::getInstance();
    // The scale is part of the key because the stored lengths are already multiplied by it. The
    // line break keeps the two paths apart, so that "a" with "bc" differs from "ab" with "c".
    const std::string key = files->fullPathForFilename(skeletonDataFile) + '\n' +
                            files->fullPathForFilename(atlasFile) + '\n' + std::to_string(scale);
    auto found = shared.find(key);
    // lock() gives null once the last node using the data is gone; the files are then read again
    // below.
    if (found != shared.end())
        _data = found->second.lock();
    if (!_data) {
        if (std::shared_ptr<Atlas> atlas = Atlas::createFromFile(atlasFile))
            _data = SkeletonData::createFromFile(skeletonDataFile, std::move(atlas), scale);
        if (!_data)
            return;
        // Entries whose data has died are dropped whenever new data is loaded, which keeps the map
        // from growing with files no longer in use. erase() returns the next entry, so the loop
        // goes on from there.
        for (auto it = shared.begin(); it != shared.end();)
            it = it->second.expired() ? shared.erase(it) : std::next(it);
        shared[key] = _data;
    }
    _atlas = _data->atlas;
    // Only the data is shared; each node poses a Skeleton of its own.
    _skeleton = std::make_unique<Skeleton>(_data);
}

// Nothing is shared here: regions come from the atlas passed in, so data read with another atlas
// would not fit.
SkeletonRenderer::SkeletonRenderer(const std::string& skeletonDataFile, std::shared_ptr<Atlas> atlas, float scale)
{
    prepare();
    if (!acceptScale(scale))
        return;
    // From here on _atlas is the one to use, as the parameter is empty after the move.
    _atlas = std::move(atlas);
    _data = SkeletonData::createFromFile(skeletonDataFile, _atlas, scale);
    if (_data)
        _skeleton = std::make_unique<Skeleton>(_data);
}

SkeletonRenderer::~SkeletonRenderer()
{
    // Balances the retain() in drawDebug(). The pointer is null if no debug shape was ever drawn,
    // which the macro allows.
    CC_SAFE_RELEASE(_debugDraw);
}

void SkeletonRenderer::prepare()
{
    init();
    // Makes buildGeometry() multiply the colours by alpha.
    setOpacityModifyRGB(true);
    // This program applies no matrix to the vertices. They are built in the node's own space, and
    // draw() passes the transform along with the command.
    setGLProgramState(cocos2d::GLProgramState::getOrCreateWithGLProgramName(
        cocos2d::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
}

void SkeletonRenderer::setTimeScale(float scale)
{
    cocos2d::setSpeedValue("spine setTimeScale", _timeScale, scale);
}

void SkeletonRenderer::setToSetupPose()
{
    if (_skeleton)
        _skeleton->setToSetupPose();
}

void SkeletonRenderer::setBonesToSetupPose()
{
    if (_skeleton)
        _skeleton->setBonesToSetupPose();
}

void SkeletonRenderer::setSlotsToSetupPose()
{
    if (_skeleton)
        _skeleton->setSlotsToSetupPose();
}

// Also false when the node failed to load.
bool SkeletonRenderer::setSkin(const std::string& skinName)
{
    return _skeleton && _skeleton->setSkin(skinName);
}

// Needs a loaded skeleton, which draw() has checked.
void SkeletonRenderer::buildGeometry()
{
    _batches.clear();
    const std::vector<Slot>& slots = _skeleton->getSlots();
    // Sized for every slot once; only the first `vertexCount` are used.
    if (_vertices.size() < slots.size() * 4) {
        // The arrays grow before draw() takes pointers into them. At the limit of 4096 slots this
        // means 16384 vertices and 24576 indices.
        _vertices.resize(slots.size() * 4);
        _indices.resize(slots.size() * 6);
    }
    size_t vertexCount = 0, indexCount = 0;
    const cocos2d::Color3B& nodeColor = getDisplayedColor();
    const float nodeAlpha = getDisplayedOpacity() / 255.0f;
    const bool premultiply = isOpacityModifyRGB();
    const Color& tint = _skeleton->color;
    for (const Slot& slot : slots) {
        const RegionAttachment* attachment = slot.attachment;
        if (!attachment || !attachment->region)
            continue;
        const AtlasRegion& region = *attachment->region;
        // Only neighbouring slots are joined, to keep the drawing order: pages 0, 0, 1, 0 make
        // three batches, not two.
        if (_batches.empty() || _batches.back().page != region.page)
            _batches.push_back({region.page, vertexCount, 0, indexCount, 0});
        Batch& batch = _batches.back();
        const float alpha = nodeAlpha * tint.a * slot.color.a;
        // Node colours run from 0 to 255 and the others from 0 to 1, hence the division. White at
        // alpha 0.5 gives 128 in each channel when premultiplied and 255 when not.
        const float rgbScale = (premultiply ? alpha : 1.0f) / 255.0f;
        const cocos2d::Color4B color(toByte(nodeColor.r * tint.r * slot.color.r * rgbScale),
                                     toByte(nodeColor.g * tint.g * slot.color.g * rgbScale),
                                     toByte(nodeColor.b * tint.b * slot.color.b * rgbScale), toByte(alpha));
        // The corners straight into the vertices: going through a float array
        // read back in wider loads stalls on every vertex.
        const Bone& bone = _skeleton->getBones()[slot.bone];
        // Listed in the same corner order as the attachment's offsets; changing one without the
        // other would twist the image.
        const float uvs[8] = {region.u, region.v2, region.u2, region.v2, region.u2, region.v, region.u, region.v};
        cocos2d::V3F_C4B_T2F* vertex = &_vertices[vertexCount];
        for (int i = 0; i < 8; i += 2, ++vertex) {
            const float x = attachment->offsets[i], y = attachment->offsets[i + 1];
            vertex->vertices.x = bone.a * x + bone.b * y + bone.worldX;
            vertex->vertices.y = bone.c * x + bone.d * y + bone.worldY;
            vertex->vertices.z = 0;
            vertex->colors = color;
            vertex->texCoords.u = uvs[i];
            vertex->texCoords.v = uvs[i + 1];
        }
        // Indices count from the batch's first vertex, because draw() passes a pointer to that
        // vertex. With firstVertex 8 and vertexCount 12, first is 4 and the indices are 4, 5, 6,
        // 6, 7, 4.
        const auto first = static_cast<unsigned short>(vertexCount - batch.firstVertex);
        static const unsigned short kCorners[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; ++i)
            _indices[indexCount + i] = static_cast<unsigned short>(first + kCorners[i]);
        vertexCount += 4;
        indexCount += 6;
        batch.vertexCount += 4;
        batch.indexCount += 6;
    }
}

void SkeletonRenderer::draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags)
{
    if (!renderer || !_skeleton)
        return;
    buildGeometry();
    // The list is grown to its full size before the loop hands out addresses of its elements, and
    // it is not shrunk when fewer batches are needed.
    while (_commands.size() < _batches.size())
        _commands.emplace_back();
    for (size_t i = 0; i < _batches.size(); ++i) {
        const Batch& batch = _batches[i];
        cocos2d::TrianglesCommand::Triangles triangles;
        triangles.verts = _vertices.data() + batch.firstVertex;
        triangles.vertCount = static_cast<ssize_t>(batch.vertexCount);
        triangles.indices = _indices.data() + batch.firstIndex;
        triangles.indexCount = static_cast<ssize_t>(batch.indexCount);
        cocos2d::Texture2D* texture = _atlas->getPages()[batch.page].texture;
        _commands[i].init(_globalZOrder, texture ? texture->getName() : 0, getGLProgramState(), _blendFunc, triangles,
                          transform, flags);
        renderer->addCommand(&_commands[i]);
    }
    if (_debugSlots || _debugBones)
        drawDebug(renderer, transform, flags);
}

void SkeletonRenderer::drawDebug(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags)
{
    // Made on first use. create() returns an autoreleased object and this one is not added as a
    // child, so it must be retained to survive the frame.
    if (!_debugDraw) {
        _debugDraw = cocos2d::DrawNode::create();
        _debugDraw->retain();
    }
    _debugDraw->clear();
    if (_debugSlots) {
        for (const Slot& slot : _skeleton->getSlots()) {
            if (!slot.attachment)
                continue;
            float corners[8];
            worldCorners(*slot.attachment, _skeleton->getBones()[slot.bone], corners);
            const cocos2d::Vec2 points[4] = {{corners[0], corners[1]}, {corners[2], corners[3]},
                                             {corners[4], corners[5]}, {corners[6], corners[7]}};
            _debugDraw->drawPoly(points, 4, true, cocos2d::Color4F(0, 0, 1, 1));
        }
    }
    if (_debugBones) {
        for (const Bone& bone : _skeleton->getBones()) {
            const cocos2d::Vec2 origin(bone.worldX, bone.worldY);
            // The bone's tip is the point (length, 0) in its own space. For a quarter turn, a is 0
            // and c is 1, so a bone of length 30 at (10, 10) ends at (10, 40).
            const float length = bone.data->length;
            _debugDraw->drawSegment(origin,
                                    cocos2d::Vec2(bone.a * length + bone.worldX, bone.c * length + bone.worldY), 1,
                                    cocos2d::Color4F(1, 0, 0, 1));
            _debugDraw->drawDot(origin, 2, cocos2d::Color4F(0, 1, 0, 1));
        }
    }
    _debugDraw->draw(renderer, transform, flags);
}

// Computes the corners from the pose instead of reading _vertices, so it also works before the
// first draw.
cocos2d::Rect SkeletonRenderer::getBoundingBox() const
{
    if (!_skeleton)
        return Node::getBoundingBox();
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (const Slot& slot : _skeleton->getSlots()) {
        if (!slot.attachment)
            continue;
        float corners[8];
        worldCorners(*slot.attachment, _skeleton->getBones()[slot.bone], corners);
        for (int i = 0; i < 8; i += 2) {
            minX = std::min(minX, corners[i]);
            maxX = std::max(maxX, corners[i]);
            minY = std::min(minY, corners[i + 1]);
            maxY = std::max(maxY, corners[i + 1]);
        }
    }
    // Still true only if no slot gave a corner, as the limits start out reversed. The result is
    // then an empty box at the node's position.
    if (minX > maxX)
        return cocos2d::Rect(getPosition().x, getPosition().y, 0, 0);
    return cocos2d::RectApplyAffineTransform(cocos2d::Rect(minX, minY, maxX - minX, maxY - minY),
                                             getNodeToParentAffineTransform());
}

} // namespace spine
