/*
 * Plays grid and tile effects as scene transitions. On entering, a transition builds its effect
 * and hands it to runOnGrid() together with the scene to distort; a grid node plays it and calls
 * finish() at the end. Meanwhile draw() visits directly just what the grid does not hold, and
 * onExit() empties the grid. An effect may turn out null, so the code that eases or reverses one
 * tests it first and lets the null through to runOnGrid().
 */
#include "engine/2d/transitions/TransitionTiles.h"

#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionGrid.h"
#include "engine/2d/actions/ActionGrid3D.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionTiledGrid.h"
#include "engine/2d/NodeGrid.h"
#include "engine/2d/Director.h"

namespace cocos2d {

namespace {
// About twelve tiles high, square ones across the window.
Size tileGridOfWindow()
{
    const Size win = Director::getInstance()->getWinSize();
    // A window without height counts as square, which avoids dividing by zero and gives 12 by 12
    // tiles.
    const float aspect = win.height > 0.0f ? win.width / win.height : 1.0f;
    // The cast drops the fraction to get whole columns: 960 by 640 has an aspect of 1.5 and gives
    // 18. A window narrower than a twelfth of its height gives 0 columns.
    return Size(static_cast<float>(static_cast<int>(12.0f * aspect)), 12.0f);
}
} // namespace

// --- TransitionGridded ---------------------------------------------------------------------------

void TransitionGridded::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The gridded scene is skipped because the grid node, a child at z order 1, draws it; a visit
    // here would show it undistorted as well. With no node or no target, both scenes are visited,
    // the lower one first.
    Node* gridded = _gridNode ? _gridNode->getTarget() : nullptr;
    Scene* below = _isInSceneOnTop ? _outScene : _inScene;
    Scene* above = _isInSceneOnTop ? _inScene : _outScene;
    for (Scene* scene : {below, above})
        if (scene != gridded)
            scene->visit(renderer, transform, flags);
}

void TransitionGridded::onExit()
{
    TransitionScene::onExit();
    if (_gridNode)
        _gridNode->setTarget(nullptr);
}

void TransitionGridded::runOnGrid(Scene* scene, ActionInterval* effect)
{
    // A later call reuses the node, so a transition has one grid child at most.
    if (!_gridNode) {
        _gridNode = NodeGrid::create();
        addChild(_gridNode, 1);
    }
    // The scene goes into the grid before the effect starts. The callback keeps a plain this,
    // which relies on the sequence running on a child of this transition.
    _gridNode->setTarget(scene);
    // Without an effect (a window too small for its grid) the scenes just wait.
    _gridNode->runAction(Sequence::create(effect ? effect : DelayTime::create(_duration),
                                          CallFunc::create([this] { finish(); }), StopGrid::create()));
}

// Changes just the target: the running sequence goes on, so one effect can carry over from one
// scene to the other. Does nothing before runOnGrid() has made the node.
void TransitionGridded::switchGridTo(Scene* scene)
{
    if (_gridNode)
        _gridNode->setTarget(scene);
}

// --- TurnOffTiles ------------------------------------------------------------------------------------

TransitionTurnOffTiles* TransitionTurnOffTiles::create(float t, Scene* scene)
{
    return newWithDuration<TransitionTurnOffTiles>(t, scene);
}

void TransitionTurnOffTiles::onEnter()
{
    TransitionScene::onEnter();
    ActionInterval* tiles = TurnOffTiles::create(_duration, tileGridOfWindow());
    runOnGrid(_outScene, tiles ? easeActionWithAction(tiles) : nullptr);
}

ActionInterval* TransitionTurnOffTiles::easeActionWithAction(ActionInterval* action)
{
    return action;
}

// --- SplitCols / SplitRows ------------------------------------------------------------------------------

TransitionSplitCols* TransitionSplitCols::create(float t, Scene* scene)
{
    return newWithDuration<TransitionSplitCols>(t, scene);
}

ActionInterval* TransitionSplitCols::action()
{
    // Half the duration, as the effect runs again in reverse: a transition of 1 s splits for 0.5 s
    // and joins for 0.5 s.
    return SplitCols::create(_duration / 2.0f, 3);
}

void TransitionSplitCols::onEnter()
{
    TransitionScene::onEnter();
    // Hidden until the swap, or it would show through the gaps while the out scene's columns part.
    _inScene->setVisible(false);
    ActionInterval* split = action();
    // The join is derived from whatever action() returns, so SplitRows gets its own by overriding
    // that alone.
    ActionInterval* join = split ? split->reverse() : nullptr;
    if (!join) {
        runOnGrid(_outScene, nullptr);
        return;
    }
    // Runs between the halves, when the out scene has slid apart: the grid takes the in scene, so
    // the join moves that one's columns.
    auto* swap = CallFunc::create([this] {
        hideOutShowIn();
        switchGridTo(_inScene);
    });
    runOnGrid(_outScene, easeActionWithAction(Sequence::create(split, swap, join)));
}

ActionInterval* TransitionSplitCols::easeActionWithAction(ActionInterval* action)
{
    // Eases the whole sequence, not each half. A rate of 3 puts a quarter of the time at 0.5 *
    // 0.5^3 = 0.0625 of the progress; the curve is symmetric, so the swap still falls at half
    // time.
    return EaseInOut::create(action, 3.0f);
}

TransitionSplitRows* TransitionSplitRows::create(float t, Scene* scene)
{
    return newWithDuration<TransitionSplitRows>(t, scene);
}

ActionInterval* TransitionSplitRows::action()
{
    return SplitRows::create(_duration / 2.0f, 3);
}

// --- FadeTR / FadeBL / FadeUp / FadeDown -------------------------------------------------------------------

TransitionFadeTR* TransitionFadeTR::create(float t, Scene* scene)
{
    return newWithDuration<TransitionFadeTR>(t, scene);
}

ActionInterval* TransitionFadeTR::actionWithSize(const Size& size)
{
    return FadeOutTRTiles::create(_duration, size);
}

void TransitionFadeTR::onEnter()
{
    TransitionScene::onEnter();
    // A virtual call: the BL, Up and Down classes replace the tile effect and share the rest of
    // this method.
    ActionInterval* fade = actionWithSize(tileGridOfWindow());
    runOnGrid(_outScene, fade ? easeActionWithAction(fade) : nullptr);
}

ActionInterval* TransitionFadeTR::easeActionWithAction(ActionInterval* action)
{
    return action;
}

TransitionFadeBL* TransitionFadeBL::create(float t, Scene* scene)
{
    return newWithDuration<TransitionFadeBL>(t, scene);
}

ActionInterval* TransitionFadeBL::actionWithSize(const Size& size)
{
    return FadeOutBLTiles::create(_duration, size);
}

TransitionFadeUp* TransitionFadeUp::create(float t, Scene* scene)
{
    return newWithDuration<TransitionFadeUp>(t, scene);
}

ActionInterval* TransitionFadeUp::actionWithSize(const Size& size)
{
    return FadeOutUpTiles::create(_duration, size);
}

TransitionFadeDown* TransitionFadeDown::create(float t, Scene* scene)
{
    return newWithDuration<TransitionFadeDown>(t, scene);
}

ActionInterval* TransitionFadeDown::actionWithSize(const Size& size)
{
    return FadeOutDownTiles::create(_duration, size);
}

// --- PageTurn ---------------------------------------------------------------------------------------------

TransitionPageTurn* TransitionPageTurn::create(float t, Scene* scene, bool backwards)
{
    return newWithDuration<TransitionPageTurn>(t, scene, backwards);
}

bool TransitionPageTurn::initWithDuration(float t, Scene* scene, bool backwards)
{
    _back = backwards; // the scene order depends on it
    return TransitionScene::initWithDuration(t, scene);
}

ActionInterval* TransitionPageTurn::actionWithSize(const Size& size)
{
    ActionInterval* turn = PageTurn3D::create(_duration, size);
    // Reversed, the page starts turned away and ends lying flat. A null turn is returned as null.
    return _back && turn ? ReverseTime::create(turn) : turn;
}

void TransitionPageTurn::onEnter()
{
    TransitionScene::onEnter();
    const Size win = Director::getInstance()->getWinSize();
    // More tiles go along the longer side; a square window takes the 12 by 16 grid.
    const Size tiles = win.width > win.height ? Size(16, 12) : Size(12, 16);
    // The page that turns must be the upper scene: sceneOrder() puts the in scene on top exactly
    // when _back is set, which matches the choice here.
    runOnGrid(_back ? _inScene : _outScene, actionWithSize(tiles));
}

} // namespace cocos2d
