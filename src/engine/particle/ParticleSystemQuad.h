#pragma once

#include <string>
#include <vector>

#include "engine/particle/ParticleSystem.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class EventCustom;
class SpriteFrame;

// A particle system drawn as one textured quad per particle, through the
// renderer's quad commands (batched with neighbours of the same texture and
// blend).
class ParticleSystemQuad : public ParticleSystem
{
public:
    // An empty system (no particles until setTotalParticles).
    static ParticleSystemQuad* create();
    static ParticleSystemQuad* create(const std::string& plistFile);
    static ParticleSystemQuad* create(const ValueMap& dictionary);
    static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    ParticleSystemQuad() = default;

    void setTexture(Texture2D* texture) override;
    // Particles show only `rect` (in points) of the texture.
    void setTextureWithRect(Texture2D* texture, const Rect& rect);
    void setDisplayFrame(SpriteFrame* spriteFrame);
    // GL objects live in the renderer; nothing to rebuild here.
    void listenRendererRecreated(EventCustom* event) {}

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    const V3F_C4B_T2F_Quad* getQuads() const { return _quads.data(); }
    std::string getDescription() const override;

protected:
    bool allocateQuads(size_t count) override;
    void updateQuadWithParticle(size_t index, const sParticle& particle, const Vec2& position) override;

private:
    void initTexCoordsWithRect(const Rect& pointRect);

    std::vector<V3F_C4B_T2F_Quad> _quads;
    std::vector<QuadCommand> _commands; // one per 16384 quads
    Tex2F _texLeftBottom{0, 1};
    Tex2F _texRightTop{1, 0};
};

} // namespace cocos2d
