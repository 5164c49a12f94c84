#pragma once

#include "engine/2d/transitions/Transition.h"

namespace cocos2d {

class NodeGrid;

// A transition that runs a grid effect on one of its scenes: that scene
// draws through a grid node, above the other one.
class TransitionGridded : public TransitionScene
{
public:
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onExit() override;

protected:
    // Draws `scene` through the grid and runs `effect` (null: a wait of the
    // duration) on it; the transition finishes when the effect ends.
    void runOnGrid(Scene* scene, ActionInterval* effect);
    // From now on `scene` draws through the grid instead.
    void switchGridTo(Scene* scene);

    NodeGrid* _gridNode = nullptr; // a child
};

// The out scene's tiles switch off in a random order over the in scene.
class TransitionTurnOffTiles : public TransitionGridded, public TransitionEaseScene
{
public:
    static TransitionTurnOffTiles* create(float t, Scene* scene);
    void onEnter() override;
    // The tiles switch off at an even pace: the action itself.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    void sceneOrder() override { _isInSceneOnTop = false; }
};

// The out scene splits into three columns (rows for SplitRows) that slide
// apart; then the in scene's slide together.
class TransitionSplitCols : public TransitionGridded, public TransitionEaseScene
{
public:
    static TransitionSplitCols* create(float t, Scene* scene);
    // One half: the split of the out scene.
    virtual ActionInterval* action();
    void onEnter() override;
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
};

class TransitionSplitRows : public TransitionSplitCols
{
public:
    static TransitionSplitRows* create(float t, Scene* scene);
    ActionInterval* action() override;
};

// The out scene's tiles shrink away in a sweep over the in scene: towards
// the top right (TR), the bottom left (BL), upwards (Up) or downwards (Down).
class TransitionFadeTR : public TransitionGridded, public TransitionEaseScene
{
public:
    static TransitionFadeTR* create(float t, Scene* scene);
    // The tile effect over a grid of `size` tiles.
    virtual ActionInterval* actionWithSize(const Size& size);
    void onEnter() override;
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

protected:
    void sceneOrder() override { _isInSceneOnTop = false; }
};

class TransitionFadeBL : public TransitionFadeTR
{
public:
    static TransitionFadeBL* create(float t, Scene* scene);
    ActionInterval* actionWithSize(const Size& size) override;
};

class TransitionFadeUp : public TransitionFadeTR
{
public:
    static TransitionFadeUp* create(float t, Scene* scene);
    ActionInterval* actionWithSize(const Size& size) override;
};

class TransitionFadeDown : public TransitionFadeTR
{
public:
    static TransitionFadeDown* create(float t, Scene* scene);
    ActionInterval* actionWithSize(const Size& size) override;
};

// The out scene turns away like a book's page (backwards: the in scene turns
// back in over the out scene).
class TransitionPageTurn : public TransitionGridded
{
public:
    static TransitionPageTurn* create(float t, Scene* scene, bool backwards);
    bool initWithDuration(float t, Scene* scene, bool backwards);
    // The page turn over a grid of `size` tiles, reversed when backwards.
    ActionInterval* actionWithSize(const Size& size);
    void onEnter() override;

protected:
    void sceneOrder() override { _isInSceneOnTop = _back; }

    bool _back = false;
};

} // namespace cocos2d
