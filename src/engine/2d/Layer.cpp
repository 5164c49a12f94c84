/*
 * Feeds a node's input to virtual handlers and draws plain or graded rectangles. Enabling touch,
 * keyboard or acceleration builds a listener whose lambdas call the layer's handlers, so overrides
 * in subclasses are reached; disabling it unregisters and releases that listener. The coloured
 * layers fill four corner vertices in draw and queue one command, and the gradient changes only
 * the corner colours through a virtual hook. The multiplexer keeps a list of layers and has the
 * chosen one as its child.
 */
#include "engine/2d/Layer.h"

#include <cmath>
#include <cstdio>

#include "engine/2d/Director.h"
#include "engine/2d/EventDispatcher.h"
#include "engine/base/EventListener.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Log.h"
#include "engine/2d/Application.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace cocos2d {


// --- Layer -------------------------------------------------------------------

Layer* Layer::create()
{
    auto* layer = new Layer();
    return autoreleaseIfInitialised(layer, layer->init());
}

// A listener pointer is null unless its input is enabled, so the null-tolerant release macro is
// needed here.
Layer::~Layer()
{
    CC_SAFE_RELEASE(_touchListener);
    CC_SAFE_RELEASE(_keyboardListener);
    CC_SAFE_RELEASE(_accelerationListener);
}

// The anchor at the centre makes scaling and rotation turn about the middle, while ignoring it for
// positioning makes the layer's position mean its bottom left corner. The size is the window size
// at this moment; nothing here follows later changes.
bool Layer::init()
{
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

std::string Layer::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<Layer | Tag = %d>", _tag);
    return text;
}

// Returning true claims the touch. A one-by-one listener gets the moved, ended and cancelled calls
// only for touches it has claimed, so an override that returns false sees nothing more of that
// touch.
bool Layer::onTouchBegan(Touch*, Event*)
{
    return true;
}
void Layer::onTouchMoved(Touch*, Event*) {}
void Layer::onTouchEnded(Touch*, Event*) {}
void Layer::onTouchCancelled(Touch*, Event*) {}
void Layer::onTouchesBegan(const std::vector<Touch*>&, Event*) {}
void Layer::onTouchesMoved(const std::vector<Touch*>&, Event*) {}
void Layer::onTouchesEnded(const std::vector<Touch*>&, Event*) {}
void Layer::onTouchesCancelled(const std::vector<Touch*>&, Event*) {}
void Layer::onKeyPressed(EventKeyboard::KeyCode, Event*) {}
void Layer::onKeyReleased(EventKeyboard::KeyCode, Event*) {}
void Layer::onAcceleration(Acceleration*, Event*) {}

// Unregisters before dropping the layer's own reference, and nulls the pointer so that a second
// call returns at once.
void Layer::removeTouchListener()
{
    if (!_touchListener)
        return;
    getEventDispatcher()->removeEventListener(_touchListener);
    CC_SAFE_RELEASE_NULL(_touchListener);
}

// Builds a listener for the present touch mode. The mode and the swallow flag are read only here,
// so changing them on an enabled layer takes effect only by switching touch off and on, as
// setTouchMode and setSwallowsTouches do.
void Layer::setTouchEnabled(bool enabled)
{
    if (_touchEnabled == enabled)
        return;
    _touchEnabled = enabled;
    removeTouchListener();
    if (!enabled)
        return;
    if (_touchMode == Touch::DispatchMode::ALL_AT_ONCE) {
        auto* listener = EventListenerTouchAllAtOnce::create();
        listener->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) { onTouchesCancelled(t, e); };
        _touchListener = listener;
    } else {
        auto* listener = EventListenerTouchOneByOne::create();
        // Swallowing applies to this branch alone; an all-at-once listener has no use for the
        // flag.
        listener->setSwallowTouches(_swallowsTouches);
        listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        _touchListener = listener;
    }
    // create hands back an autoreleased listener, so the layer takes a reference of its own, which
    // removeTouchListener or the destructor gives up.
    _touchListener->retain();
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(_touchListener, this);
}

void Layer::setTouchMode(Touch::DispatchMode mode)
{
    if (_touchMode == mode)
        return;
    _touchMode = mode;
    if (_touchEnabled) {
        // Both calls are needed: setTouchEnabled(true) alone would return early because the flag
        // is already true, leaving the listener of the old mode in place.
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setSwallowsTouches(bool swallowsTouches)
{
    if (_swallowsTouches == swallowsTouches)
        return;
    _swallowsTouches = swallowsTouches;
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setKeyboardEnabled(bool enabled)
{
    if (_keyboardEnabled == enabled)
        return;
    _keyboardEnabled = enabled;
    // Both directions pass through here, so no earlier listener can stay registered beside the one
    // created below.
    if (_keyboardListener) {
        getEventDispatcher()->removeEventListener(_keyboardListener);
        CC_SAFE_RELEASE_NULL(_keyboardListener);
    }
    if (!enabled)
        return;
    _keyboardListener = EventListenerKeyboard::create();
    _keyboardListener->onKeyPressed = [this](EventKeyboard::KeyCode k, Event* e) { onKeyPressed(k, e); };
    _keyboardListener->onKeyReleased = [this](EventKeyboard::KeyCode k, Event* e) { onKeyReleased(k, e); };
    _keyboardListener->retain();
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(_keyboardListener, this);
}

void Layer::setAccelerometerEnabled(bool enabled)
{
    if (_accelerometerEnabled == enabled)
        return;
    _accelerometerEnabled = enabled;
    // This call names no layer: it switches the device's sensor itself, whereas the listener below
    // belongs to this layer.
    Device::setAccelerometerEnabled(enabled);
    if (_accelerationListener) {
        getEventDispatcher()->removeEventListener(_accelerationListener);
        CC_SAFE_RELEASE_NULL(_accelerationListener);
    }
    if (!enabled)
        return;
    _accelerationListener =
        EventListenerAcceleration::create([this](Acceleration* acc, Event* e) { onAcceleration(acc, e); });
    _accelerationListener->retain();
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(_accelerationListener, this);
}

// The interval also goes straight to the device; the layer keeps no copy, and it may be set
// whether or not acceleration is enabled.
void Layer::setAccelerometerInterval(double interval)
{
    Device::setAccelerometerInterval(static_cast<float>(interval));
}

// --- LayerColor ------------------------------------------------------------------

LayerColor* LayerColor::create()
{
    auto* layer = new LayerColor();
    return autoreleaseIfInitialised(layer, layer->init());
}

LayerColor* LayerColor::create(const Color4B& color)
{
    auto* layer = new LayerColor();
    return autoreleaseIfInitialised(layer, layer->initWithColor(color));
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    auto* layer = new LayerColor();
    return autoreleaseIfInitialised(layer, layer->initWithColor(color, width, height));
}

// Starts as a fully transparent black layer of the window's size, so it shows nothing under the
// default blending until it is given an opacity.
bool LayerColor::init()
{
    const Size& s = Director::getInstance()->getWinSize();
    return initWithColor(Color4B(0, 0, 0, 0), s.width, s.height);
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size& s = Director::getInstance()->getWinSize();
    return initWithColor(color, s.width, s.height);
}

// The shared end of the other initialisers. Layer::init is called by its qualified name because a
// virtual init() would come back to LayerColor::init and recurse without end. It also sets the
// window size, so the requested size must be applied after it.
bool LayerColor::initWithColor(const Color4B& color, float width, float height)
{
    if (!acceptFinite("LayerColor create", {width, height}) || !Layer::init())
        return false;
    // Real and displayed values are written together because drawing reads the displayed ones,
    // which would otherwise not yet hold this colour.
    _displayedColor = _realColor = Color3B(color.r, color.g, color.b);
    _displayedOpacity = _realOpacity = color.a;
    setContentSize(Size(width, height));
    return true;
}

std::string LayerColor::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof text, "<LayerColor | Tag = %d>", _tag);
    return text;
}

void LayerColor::changeWidth(float w)
{
    setContentSize(Size(w, _contentSize.height));
}

void LayerColor::changeHeight(float h)
{
    setContentSize(Size(_contentSize.width, h));
}

void LayerColor::changeWidthAndHeight(float w, float h)
{
    setContentSize(Size(w, h));
}

Color4F LayerColor::getDrawColor() const
{
    return Color4F(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                   _displayedOpacity / 255.0f);
}

// Writes exactly four entries, so the caller's array must have room for them. Overrides must keep
// the same corner order as draw's coordinates.
void LayerColor::cornerColors(Color4F* colors) const
{
    const Color4F color = getDrawColor();
    for (int i = 0; i < 4; ++i)
        colors[i] = color;
}

// Recomputes the vertices on each call, so changes of size, colour or opacity need no dirty flag.
void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer)
        return;
    // A strip over the content size: bottom left, bottom right, top left, top right.
    const float xs[] = {0.0f, _contentSize.width, 0.0f, _contentSize.width};
    const float ys[] = {0.0f, 0.0f, _contentSize.height, _contentSize.height};
    Color4F colors[4];
    cornerColors(colors);
    for (int i = 0; i < 4; ++i) {
        _squareVertices[i].vertices.set(xs[i], ys[i], 0.0f);
        _squareVertices[i].colors = Color4B(colors[i]);
    }
    _customCommand.init(_globalZOrder, transform, flags);
    // Runs when the renderer executes the command, after draw has returned. The transform is
    // therefore captured by value, while the vertices and blend function are read through this, so
    // the layer must still be alive then.
    _customCommand.func = [this, renderer, transform] {
        GLProgramState* state =
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR);
        renderer->drawVertices(state, 0, _blendFunc, transform, PrimitiveType::TriangleStrip, _squareVertices, 4);
    };
    renderer->addCommand(&_customCommand);
}

// --- LayerGradient ------------------------------------------------------------------

LayerGradient* LayerGradient::create()
{
    return create(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255), Vec2(0.0f, -1.0f));
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end)
{
    return create(start, end, Vec2(0.0f, -1.0f));
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& v)
{
    auto* layer = new LayerGradient();
    return autoreleaseIfInitialised(layer, layer->initWithColor(start, end, v));
}

// The gradient fields are set first, then the base sets up the node. The layer's own opacity is
// 255 because the start and end alphas are kept apart: cornerColors multiplies them by the
// displayed opacity, so passing start.a here would count it twice.
bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& v)
{
    if (!acceptFinite("LayerGradient create", {v.x, v.y}))
        return false;
    _startColor = Color3B(start.r, start.g, start.b);
    _endColor = Color3B(end.r, end.g, end.b);
    _startOpacity = start.a;
    _endOpacity = end.a;
    _alongVector = v;
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255));
}

void LayerGradient::cornerColors(Color4F* colors) const
{
    const float length = _alongVector.length();
    // A zero vector has no direction and would cause a division by zero below. All corners then
    // take the node's displayed colour and opacity instead of the gradient's colours.
    if (length == 0.0f) {
        LayerColor::cornerColors(colors);
        return;
    }
    // Each corner's share of the start colour: 1 where the vector comes
    // from, 0 where it points. Compressed, the unit vector is stretched so
    // that the two corners it runs between take the pure colours even when
    // it is not diagonal.
    const float c = std::sqrt(2.0f);
    Vec2 u(_alongVector.x / length, _alongVector.y / length);
    if (_compressedInterpolation) {
        // Scales u so that |u.x| + |u.y| equals c, the largest projection a corner can have. For
        // (3, 4) the unit vector (0.6, 0.8) is multiplied by about 1.01, and corner (1, 1) then
        // projects to exactly c. A diagonal vector is left as it was.
        const float h2 = 1.0f / (std::fabs(u.x) + std::fabs(u.y));
        u = u * (h2 * c);
    }
    // The node's opacity fades both ends alike: a start opacity of 255 with a displayed opacity of
    // 51 gives a start alpha of 0.2.
    const float opacity = _displayedOpacity / 255.0f;
    const Color4F start(_startColor.r / 255.0f, _startColor.g / 255.0f, _startColor.b / 255.0f,
                        _startOpacity * opacity / 255.0f);
    const Color4F end(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f, _endOpacity * opacity / 255.0f);
    const Vec2 corners[] = {Vec2(-1, -1), Vec2(1, -1), Vec2(-1, 1), Vec2(1, 1)};
    for (int i = 0; i < 4; ++i) {
        // Maps a projection from c down to -c onto 0 to 1. With the default vector (0, -1),
        // compressed, u is (0, -1.414): the top corners get t = 1, the start colour, and the
        // bottom ones t = 0, the end colour. Uncompressed, the same corners get about 0.85 and
        // 0.15, so neither pure colour is reached.
        const float t = (c - (u.x * corners[i].x + u.y * corners[i].y)) / (2.0f * c);
        colors[i] = Color4F(end.r + (start.r - end.r) * t, end.g + (start.g - end.g) * t,
                            end.b + (start.b - end.b) * t, end.a + (start.a - end.a) * t);
    }
}

// --- LayerMultiplex ------------------------------------------------------------------

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& layers)
{
    auto* multiplex = new LayerMultiplex();
    if (!multiplex->Layer::init()) {
        delete multiplex;
        return nullptr;
    }
    // The list holds its own references, so layers that are not showing stay alive. The first
    // becomes the child, matching the initial _enabledLayer of 0; an empty list leaves no child.
    multiplex->_layers = layers;
    if (!layers.empty())
        multiplex->addChild(layers.at(0));
    multiplex->autorelease();
    return multiplex;
}

// Only appends; the layer is not shown until a switch names its index, even if the list was empty.
// Null is ignored.
void LayerMultiplex::addLayer(Layer* layer)
{
    if (layer)
        _layers.pushBack(layer);
}

// An index out of range changes nothing. The outgoing layer is removed with cleanup, which stops
// its actions and schedules, but stays in the list and can be shown again. Switching to the
// current index removes and adds the same layer.
void LayerMultiplex::switchTo(int n)
{
    if (n < 0 || n >= _layers.size())
        return;
    if (_enabledLayer < static_cast<unsigned int>(_layers.size()))
        removeChild(_layers.at(_enabledLayer), true);
    _enabledLayer = static_cast<unsigned int>(n);
    addChild(_layers.at(n));
}

// Like switchTo, but the outgoing layer also leaves the list. Its slot is filled with the new
// layer instead of being erased, so the other indices hold: from {A, B, C} showing A, a switch to
// 2 leaves {C, B, C}.
void LayerMultiplex::switchToAndReleaseMe(int n)
{
    if (n < 0 || n >= _layers.size())
        return;
    if (_enabledLayer < static_cast<unsigned int>(_layers.size())) {
        // Must come before the replacement, since afterwards this slot no longer names the
        // outgoing layer.
        removeChild(_layers.at(_enabledLayer), true);
        _layers.replace(_enabledLayer, _layers.at(n)); // drops the old layer's reference
    }
    _enabledLayer = static_cast<unsigned int>(n);
    addChild(_layers.at(n));
}

} // namespace cocos2d
