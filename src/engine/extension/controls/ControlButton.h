/*
 * Declares a button whose looks are stored per state and whose size comes from the parts it shows.
 * Callers set titles, colours, title nodes and backgrounds for a state; needsLayout then picks the
 * set for the current state and caches it in the fields that the getters without a state return.
 * The touch overrides drive the pressed flag, the highlight and the events sent through Control.
 */
#pragma once

#include <map>
#include <string>

#include "engine/2d/labels/Label.h"
#include "engine/base/FiniteValue.h"
#include "engine/extension/controls/Control.h"
#include "engine/ui/UIScale9Sprite.h"

namespace cocos2d {
class SpriteFrame;
namespace extension {

// A push button: a nine-slice background and a title node per state, sized to
// the title plus margins (or to its preferred size).
class ControlButton : public Control
{
public:
    static ControlButton* create();
    static ControlButton* create(ui::Scale9Sprite* sprite);
    static ControlButton* create(Node* label, ui::Scale9Sprite* backgroundSprite);
    static ControlButton* create(const std::string& title, const std::string& fontName, float fontSize);

    bool init() override;
    // Fails when either part is null or Control::init fails. Until it has succeeded, needsLayout
    // does nothing.
    virtual bool initWithLabelAndBackgroundSprite(Node* label, ui::Scale9Sprite* backgroundSprite);

    void needsLayout() override;
    void setHighlighted(bool highlighted) override;

    // Per-state looks; a state without its own uses the normal one.
    std::string getTitleForState(State state) const;
    void setTitleForState(const std::string& title, State state);
    Color3B getTitleColorForState(State state) const;
    void setTitleColorForState(const Color3B& color, State state);
    Node* getTitleLabelForState(State state) const;
    // Retains the node. Null removes the state's own node, after which the state shows the normal
    // one.
    void setTitleLabelForState(Node* label, State state);
    std::string getTitleTTFForState(State state) const;
    void setTitleTTFForState(const std::string& fontName, State state);
    float getTitleTTFSizeForState(State state) const;
    void setTitleTTFSizeForState(float size, State state);
    std::string getTitleBMFontForState(State state) const;
    void setTitleBMFontForState(const std::string& fntFile, State state);
    ui::Scale9Sprite* getBackgroundSpriteForState(State state) const;
    void setBackgroundSpriteForState(ui::Scale9Sprite* sprite, State state);
    void setBackgroundSpriteFrameForState(SpriteFrame* frame, State state);

    // What the last needsLayout chose, not a fresh lookup.
    std::string getCurrentTitle() const { return _currentTitle; }
    Color3B getCurrentTitleColor() const { return _currentTitleColor; }
    Node* getTitleLabel() const { return _titleLabel; }
    void setTitleLabel(Node* label);
    ui::Scale9Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    void setBackgroundSprite(ui::Scale9Sprite* sprite);

    bool doesAdjustBackgroundImage() const { return _doesAdjustBackgroundImage; }
    void setAdjustBackgroundImage(bool adjust);
    bool getZoomOnTouchDown() const { return _zoomOnTouchDown; }
    void setZoomOnTouchDown(bool zoom) { _zoomOnTouchDown = zoom; }
    float getScaleRatio() const { return _scaleRatio; }
    // Takes effect at the next setHighlighted; a zoom already applied keeps its scale.
    void setScaleRatio(float ratio) { setFinite("ControlButton setScaleRatio", _scaleRatio, ratio); }
    const Size& getPreferredSize() const { return _preferredSize; }
    // Also switches background adjusting: off when both sides are above zero, on otherwise.
    void setPreferredSize(const Size& size);
    const Vec2& getLabelAnchorPoint() const { return _labelAnchorPoint; }
    void setLabelAnchorPoint(const Vec2& point);
    void setMargins(int marginH, int marginV);
    // Returns the horizontal margin given to setMargins.
    int getHorizontalOrigin() const { return _marginH; }
    int getVerticalMargin() const { return _marginV; }
    bool isPushed() const { return _isPushed; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    ~ControlButton() override;

private:
    template <typename T>
    static const T* forState(const std::map<int, T>& values, State state);
    Label* titleLabelAsLabel(State state) const;

    // The keys of all four maps are State values cast to int.
    std::map<int, std::string> _titles;
    std::map<int, Color3B> _titleColors;
    std::map<int, Node*> _titleLabels;                   // retained
    std::map<int, ui::Scale9Sprite*> _backgroundSprites; // retained
    std::string _currentTitle;
    Color3B _currentTitleColor = Color3B::WHITE;
    // Null before the first layout, or when neither the state nor the normal one has a node.
    Node* _titleLabel = nullptr;                  // the shown one, held in _titleLabels
    ui::Scale9Sprite* _backgroundSprite = nullptr; // the shown one, held in _backgroundSprites
    // True sizes the background to the title plus margins; false uses _preferredSize if both its
    // sides are above zero.
    bool _doesAdjustBackgroundImage = true;
    bool _zoomOnTouchDown = true;
    // True from an accepted touch until that touch ends or is cancelled.
    bool _isPushed = false;
    // Holds needsLayout back until the normal title and background are in place.
    bool _parentInited = false;
    float _scaleRatio = 1.1f;
    Size _preferredSize;
    Vec2 _labelAnchorPoint{0.5f, 0.5f};
    // Counted on both sides, so the defaults add 48 to the title's width and 24 to its height.
    int _marginH = 24;
    int _marginV = 12;
};

} // namespace extension
} // namespace cocos2d
