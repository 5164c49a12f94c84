#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Protocols.h"
#include "engine/renderer/TrianglesCommand.h"
#include "engine/renderer/VertexTypes.h"
#include "engine/spine/Atlas.h"
#include "engine/spine/Skeleton.h"

namespace cocos2d {
class DrawNode;
}

namespace spine {

// A node that draws a skeleton's region attachments in slot order, one
// triangle command per run of attachments on the same atlas page. The
// skeleton's origin is the node's origin.
class SkeletonRenderer : public cocos2d::Node, public cocos2d::BlendProtocol
{
public:
    // Null, with a log line, when a file is missing or malformed.
    static SkeletonRenderer* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                            float scale = 1);
    static SkeletonRenderer* createWithFile(const std::string& skeletonDataFile, Atlas* atlas, float scale = 1);

    // Loads both files (or shares what a living node made from the same
    // files at the same scale read); isLoaded tells whether that worked. A node that did
    // not load draws nothing and ignores every call.
    SkeletonRenderer(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    SkeletonRenderer(const std::string& skeletonDataFile, std::shared_ptr<Atlas> atlas, float scale = 1);
    ~SkeletonRenderer() override;

    bool isLoaded() const { return _skeleton != nullptr; }

    void draw(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags) override;
    cocos2d::Rect getBoundingBox() const override;

    Skeleton* getSkeleton() const { return _skeleton.get(); }
    // A scale below 0 plays backwards (see AnimationState::update); one that
    // is not a finite number is refused with a log line.
    void setTimeScale(float scale);
    float getTimeScale() const { return _timeScale; }
    void setDebugSlotsEnabled(bool enabled) { _debugSlots = enabled; }
    bool getDebugSlotsEnabled() const { return _debugSlots; }
    void setDebugBonesEnabled(bool enabled) { _debugBones = enabled; }
    bool getDebugBonesEnabled() const { return _debugBones; }

    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    // False when the skeleton has no skin of that name.
    bool setSkin(const std::string& skinName);

    void setBlendFunc(const cocos2d::BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const cocos2d::BlendFunc& getBlendFunc() const override { return _blendFunc; }

protected:
    const std::shared_ptr<SkeletonData>& getSkeletonData() const { return _data; }

private:
    // The node's program and opacity rule, before anything is loaded.
    void prepare();
    // Fills _vertices and _indices and notes one batch per page run.
    void buildGeometry();
    void drawDebug(cocos2d::Renderer* renderer, const cocos2d::Mat4& transform, uint32_t flags);

    struct Batch
    {
        int page = 0;
        size_t firstVertex = 0, vertexCount = 0, firstIndex = 0, indexCount = 0;
    };

    std::shared_ptr<Atlas> _atlas;
    std::shared_ptr<SkeletonData> _data;
    std::unique_ptr<Skeleton> _skeleton;
    float _timeScale = 1;
    bool _debugSlots = false;
    bool _debugBones = false;
    cocos2d::BlendFunc _blendFunc = cocos2d::BlendFunc::ALPHA_PREMULTIPLIED;
    std::vector<cocos2d::V3F_C4B_T2F> _vertices;
    std::vector<unsigned short> _indices;
    std::vector<Batch> _batches;
    std::deque<cocos2d::TrianglesCommand> _commands; // stable addresses for the renderer
    cocos2d::DrawNode* _debugDraw = nullptr;
};

} // namespace spine
