/*
 * Declares a slider widget whose value is a single whole percent, changed by touches and by code
 * through the same setPercent. The sprites that draw it are protected children, and beside them
 * are stored the file names that a clone loads again. Widget drives it through the protected
 * overrides for size, press state and cloning, while a single callback carries the touch events
 * out.
 */
#pragma once

#include <functional>
#include <string>

#include "engine/base/FiniteValue.h"
#include "engine/ui/UIRendererTextures.h"
#include "engine/ui/UIWidget.h"

namespace cocos2d {
namespace ui {

class Scale9Sprite;

// A bar with a progress bar and a ball that a touch drags along x; the
// percent (0 to 100, whole numbers) follows the touch.
class Slider : public Widget
{
public:
    // A touch sends ON_SLIDEBALL_DOWN, then ON_PERCENTAGE_CHANGED, then one more change each time
    // a move alters the percent, and at its end either ON_SLIDEBALL_UP or ON_SLIDEBALL_CANCEL. The
    // sequence stops early if the slider is removed on the way.
    enum class EventType
    {
        ON_PERCENTAGE_CHANGED,
        ON_SLIDEBALL_DOWN,
        ON_SLIDEBALL_UP,
        ON_SLIDEBALL_CANCEL
    };
    // The first argument is the slider itself, passed as a Ref; cast it back to read getPercent().
    typedef std::function<void(Ref*, EventType)> ccSliderCallback;

    static Slider* create();
    static Slider* create(const std::string& barTextureName, const std::string& normalBallTextureName,
                          TextureResType resType = TextureResType::LOCAL);
    static Ref* createInstance();

    Slider();
    ~Slider() override;

    bool init() override;
    std::string getDescription() const override;

    void loadBarTexture(const std::string& fileName, TextureResType resType = TextureResType::LOCAL);
    void loadProgressBarTexture(const std::string& fileName, TextureResType resType = TextureResType::LOCAL);
    void loadSlidBallTextures(const std::string& normal, const std::string& pressed = "",
                              const std::string& disabled = "", TextureResType texType = TextureResType::LOCAL);
    void loadSlidBallTextureNormal(const std::string& normal, TextureResType resType = TextureResType::LOCAL);
    void loadSlidBallTexturePressed(const std::string& pressed, TextureResType resType = TextureResType::LOCAL);
    void loadSlidBallTextureDisabled(const std::string& disabled, TextureResType resType = TextureResType::LOCAL);

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsBarRenderer(const Rect& capInsets);
    const Rect& getCapInsetsBarRenderer() const;
    void setCapInsetProgressBarRebderer(const Rect& capInsets);
    const Rect& getCapInsetsProgressBarRebderer() const;

    // Clamped to 0..100.
    void setPercent(int percent);
    int getPercent() const { return _percent; }
    // Only stores the value; the ball takes it up the next time showBall runs for the pressed
    // state.
    void setZoomScale(float scale) { setFinite("Slider setZoomScale", _zoomScale, scale); }
    float getZoomScale() const { return _zoomScale; }
    // There is room for one listener, so a second call replaces the first. An empty function turns
    // the events off.
    void addEventListener(const ccSliderCallback& callback) { _eventCallback = callback; }

    Scale9Sprite* getBallRenderer(PressState state) const { return _ballRenderers[static_cast<int>(state)]; }
    Size getVirtualRendererSize() const override;
    Node* getVirtualRenderer() override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void showBall(PressState state);
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    int percentAt(const Vec2& worldPoint) const;
    void sendEvent(EventType type);

    // The sprites belong to the node tree as protected children; these pointers add no reference
    // of their own.
    Scale9Sprite* _barRenderer = nullptr;
    Scale9Sprite* _progressBarRenderer = nullptr;
    Scale9Sprite* _ballRenderers[3] = {}; // by PressState
    // False until an image for that state has loaded; showBall then falls back on the normal ball.
    bool _ballLoaded[3] = {};
    // Has to be released by hand, which the destructor does, unlike the sprites above.
    BarImage _progressBar;
    // What was last asked for, not what was loaded: the name stays here after a failed load too.
    ResourceData _barFile;
    ResourceData _progressFile;
    ResourceData _ballFiles[3];
    int _percent = 0;
    float _zoomScale = 0.1f;
    bool _scale9Enabled = false;
    ccSliderCallback _eventCallback;
};

} // namespace ui
} // namespace cocos2d
