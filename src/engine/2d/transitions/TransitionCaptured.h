#pragma once

#include "engine/2d/transitions/Transition.h"

namespace cocos2d {

class ProgressTimer;
class RenderTexture;

// The transitions that show pictures of their scenes, taken into render
// textures when they start. Where no render texture can be made they just
// wait their time.

// The out scene's picture fades away over the in scene's.
class TransitionCrossFade : public TransitionScene
{
public:
    static TransitionCrossFade* create(float t, Scene* scene);
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onEnter() override;
};

// A progress timer shows less and less of the out scene's picture (or more
// and more of the in scene's) over the other scene.
class TransitionProgress : public TransitionScene
{
public:
    static TransitionProgress* create(float t, Scene* scene);
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onEnter() override;

protected:
    // The timer over the picture; null for the plain base, which only waits.
    virtual ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture);
    // Whether the picture is of the in scene (growing) or the out scene (shrinking).
    virtual bool showsInScene() const { return false; }

    Scene* _pictured = nullptr; // the scene the timer stands in for while it runs
};

class TransitionProgressRadialCCW : public TransitionProgress
{
public:
    static TransitionProgressRadialCCW* create(float t, Scene* scene);

protected:
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

class TransitionProgressRadialCW : public TransitionProgress
{
public:
    static TransitionProgressRadialCW* create(float t, Scene* scene);

protected:
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

class TransitionProgressHorizontal : public TransitionProgress
{
public:
    static TransitionProgressHorizontal* create(float t, Scene* scene);

protected:
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

class TransitionProgressVertical : public TransitionProgress
{
public:
    static TransitionProgressVertical* create(float t, Scene* scene);

protected:
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

// The in scene grows from the middle.
class TransitionProgressInOut : public TransitionProgress
{
public:
    static TransitionProgressInOut* create(float t, Scene* scene);

protected:
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
    bool showsInScene() const override { return true; }
};

// The out scene shrinks to the middle.
class TransitionProgressOutIn : public TransitionProgress
{
public:
    static TransitionProgressOutIn* create(float t, Scene* scene);

protected:
    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

} // namespace cocos2d
