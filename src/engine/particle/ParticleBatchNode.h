#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Types.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class ParticleSystem;
class Texture2D;
class TextureAtlas;

// Draws the particles of all its child systems (which must share its
// texture) in one quad command, from the quads of its texture atlas (which
// holds the texture; the quads are rebuilt at each draw).
class ParticleBatchNode : public Node
{
public:
    static constexpr int kDefaultCapacity = 500;

    static ParticleBatchNode* createWithTexture(Texture2D* texture, int capacity = kDefaultCapacity);
    static ParticleBatchNode* create(const std::string& fileImage, int capacity = kDefaultCapacity);

    ParticleBatchNode() = default;
    ~ParticleBatchNode() override;

    bool initWithTexture(Texture2D* texture, int capacity);
    bool initWithFile(const std::string& fileImage, int capacity);

    // Only particle systems of this node's texture are taken.
    void addChild(Node* child) override;
    void addChild(Node* child, int zOrder) override;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void insertChild(ParticleSystem* system, int index);
    void removeChild(Node* child, bool cleanup) override;
    void removeChildAtIndex(int index, bool doCleanup);
    void removeAllChildrenWithCleanup(bool doCleanup) override;
    // Hides the particle at `particleIndex` of the quads drawn last.
    void disableParticle(int particleIndex);

    Texture2D* getTexture() const;
    void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    // The atlas's texture becomes this node's; null is refused.
    void setTextureAtlas(TextureAtlas* atlas);
    // Quads drawn by the last draw().
    size_t getQuadCount() const { return _quadCount; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

private:
    bool accepts(Node* child) const;
    void adopt(Node* child);

    void updateBlendFunc();

    TextureAtlas* _textureAtlas = nullptr; // retained
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    std::vector<V3F_C4B_T2F_Quad> _gathered; // the children's quads in this node's space
    size_t _quadCount = 0;
    QuadCommand _command;
};

} // namespace cocos2d
