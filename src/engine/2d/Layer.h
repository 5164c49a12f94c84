/*
 * Declares a window-sized node with switchable input, two coloured variants and a container that
 * shows one layer of a list. Input starts disabled, and the setters create or drop the listeners
 * that call the virtual handlers. LayerGradient reuses LayerColor's drawing and replaces only
 * cornerColors, which draw calls each time, so its setters need only store values. Constructors
 * are protected, so instances come from the create functions, which also run the initialisation.
 */
#pragma once

#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/FiniteValue.h"
#include "engine/2d/Protocols.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/Touch.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace cocos2d {

class Event;
class EventListener;
class EventListenerAcceleration;
class EventListenerKeyboard;
struct Acceleration;

// A full-window node that can take touches, keys and acceleration through
// its virtual handlers.
class Layer : public Node
{
public:
    static Layer* create();
    ~Layer() override;

    bool init() override;
    std::string getDescription() const override;

    // One-by-one handlers (touch mode ONE_BY_ONE).
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // All-at-once handlers (touch mode ALL_AT_ONCE).
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);
    virtual void onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
    virtual void onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event);
    virtual void onAcceleration(Acceleration* acc, Event* event);

    virtual bool isTouchEnabled() const { return _touchEnabled; }
    // Does nothing when the state is unchanged. It is virtual and is also called, off and then on,
    // by the mode and swallow setters, so an override must cope with that pair.
    virtual void setTouchEnabled(bool enabled);
    virtual void setTouchMode(Touch::DispatchMode mode);
    virtual Touch::DispatchMode getTouchMode() const { return _touchMode; }
    virtual void setSwallowsTouches(bool swallowsTouches);
    virtual bool isSwallowsTouches() const { return _swallowsTouches; }
    virtual bool isKeyboardEnabled() const { return _keyboardEnabled; }
    virtual void setKeyboardEnabled(bool enabled);
    virtual bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    virtual void setAccelerometerEnabled(bool enabled);
    virtual void setAccelerometerInterval(double interval);

protected:
    Layer() = default;

    void removeTouchListener();

    bool _touchEnabled = false;
    bool _accelerometerEnabled = false;
    bool _keyboardEnabled = false;
    // Held through the base type because the touch mode decides which of two listener classes it
    // is. Like the two below, it is retained while set and null while its input is off.
    EventListener* _touchListener = nullptr;
    EventListenerKeyboard* _keyboardListener = nullptr;
    EventListenerAcceleration* _accelerationListener = nullptr;
    // Decides which family of touch handlers is called; the other family stays silent. By default
    // that is the onTouches... group.
    Touch::DispatchMode _touchMode = Touch::DispatchMode::ALL_AT_ONCE;
    // Matters only in ONE_BY_ONE mode, where a claimed touch is then kept from listeners further
    // down.
    bool _swallowsTouches = true;
};

// A layer filled with one colour.
class LayerColor : public Layer, public BlendProtocol
{
public:
    static LayerColor* create();
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);

    bool init() override;
    bool initWithColor(const Color4B& color, float width, float height);
    bool initWithColor(const Color4B& color);
    std::string getDescription() const override;

    void changeWidth(float w);
    void changeHeight(float h);
    void changeWidthAndHeight(float w, float h);
    // Read when the queued command runs, so a change made after draw but before rendering still
    // affects that frame.
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    // The displayed colour with opacity, as drawn.
    Color4F getDrawColor() const;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    LayerColor() = default;
    // The colours of the bottom left, bottom right, top left and top right corners.
    virtual void cornerColors(Color4F* colors) const;

    BlendFunc _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // A member because the renderer is given its address, which must stay valid after draw
    // returns. There is one per layer, so each draw overwrites the previous one.
    CustomCommand _customCommand;
    // Members for the same reason: the queued command reads them later. Only position and colour
    // are filled in.
    V3F_C4B_T2F _squareVertices[4];
};

// A colour layer with a gradient between two colours along a direction.
class LayerGradient : public LayerColor
{
public:
    static LayerGradient* create();
    static LayerGradient* create(const Color4B& start, const Color4B& end);
    static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& v);

    // Hides the base overloads of the same name, so those need the LayerColor:: qualifier when
    // called on a gradient.
    bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& v);
    const Color3B& getStartColor() const { return _startColor; }
    // Changes the gradient only; the node's own colour, used when the vector is zero, stays as it
    // was.
    void setStartColor(const Color3B& color) { _startColor = color; }
    const Color3B& getEndColor() const { return _endColor; }
    void setEndColor(const Color3B& color) { _endColor = color; }
    uint8_t getStartOpacity() const { return _startOpacity; }
    void setStartOpacity(uint8_t opacity) { _startOpacity = opacity; }
    uint8_t getEndOpacity() const { return _endOpacity; }
    void setEndOpacity(uint8_t opacity) { _endOpacity = opacity; }
    // Points from the start colour towards the end colour. Only its direction counts, since
    // cornerColors divides by its length: (0, -1) and (0, -5) look the same.
    const Vec2& getVector() const { return _alongVector; }
    // A rejected vector leaves the previous one in place.
    void setVector(const Vec2& v)
    {
        if (acceptFinite("LayerGradient setVector", {v.x, v.y}))
            _alongVector = v;
    }
    bool isCompressedInterpolation() const { return _compressedInterpolation; }
    void setCompressedInterpolation(bool compressed) { _compressedInterpolation = compressed; }

protected:
    LayerGradient() = default;
    void cornerColors(Color4F* colors) const override;

    Color3B _startColor{0, 0, 0};
    Color3B _endColor{0, 0, 0};
    uint8_t _startOpacity = 255;
    uint8_t _endOpacity = 255;
    Vec2 _alongVector{0.0f, -1.0f};
    // When true, the colours reach their pure values at the corners whatever the direction; when
    // false, only a diagonal vector does so.
    bool _compressedInterpolation = true;
};

// Shows one of several layers at a time.
class LayerMultiplex : public Layer
{
public:
    // Copies the list, so later changes to the caller's vector have no effect here.
    static LayerMultiplex* createWithArray(const Vector<Layer*>& layers);
    void addLayer(Layer* layer);
    void switchTo(int n);
    void switchToAndReleaseMe(int n);

protected:
    LayerMultiplex() = default;

    // Index into _layers of the layer being shown. It is compared with the size before use, as it
    // is 0 even while the list is empty.
    unsigned int _enabledLayer = 0;
    // Owns a reference to each entry, shown or not. The same layer may appear twice after
    // switchToAndReleaseMe.
    Vector<Layer*> _layers;
};

} // namespace cocos2d
