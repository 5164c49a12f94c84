#pragma once

#include "engine/2d/Layer.h"
#include "gestures/ScreenElement.h"

#include <sys/time.h>

#include <memory>
#include <string>
#include <vector>

namespace cocos2d {
class Touch;
}

// A shape drawn with one finger.
enum class DrawnShape
{
    None,
    Seven,      // right then down, or up then left: stop speech
    CopyMark,   // "_|": right then up, or down then left: copy the last text
    LShape,     // down then right, or left then up: append the last text
};

// Classifies the sampled points of a stroke (view coordinates). `diagonal`
// tells a stroke refused as a diagonal scribble from other refusals.
DrawnShape ClassifyStroke(const std::vector<cocos2d::Vec2>& points, bool* diagonal = nullptr);

// The gesture layer: screen regions with their element trees, recognition of
// swipes, taps and drawn shapes, and the spoken focus navigation.
//
// Regions: 0 the upper half (swipes run the second operation set), 1 the
// lower half (first set and taps), 2 the whole screen. The element lists live
// in regions 1 and 2. Operations that take a region index do nothing (and
// give their failure value) for an index that names no region.
constexpr int kUpperRegion = 0;
constexpr int kLowerRegion = 1;
constexpr int kWholeRegion = 2;

class FingerGestures : public cocos2d::Layer
{
public:
    FingerGestures();
    ~FingerGestures() override;

    // ---- regions and handlers ----
    // Appends the upper, lower and whole-screen regions of `rect`; a rectangle
    // with a number that is not finite is refused with one line.
    void SpiltScreenRegion(const cocos2d::Rect& rect);
    // The four Lua handler ids of a region's swipe directions.
    void RegisterScreenHandler(int right, int left, int up, int down, int region);
    void SetMultiFingerHandler(int handler) { m_multiFingerHandler = handler; }
    int GetMultiFingerHandler() const { return m_multiFingerHandler; }
    ScreenGestures* GetRegion(int region) const;
    int GetRegionCount() const { return static_cast<int>(m_regions.size()); }
    // Expires when the layer is destroyed: views that keep an unretained
    // pointer to the layer check it before they use the pointer.
    std::weak_ptr<const void> GetLifeToken() const { return m_lifeToken; }

    // ---- gesture operations: call the region's Lua handler, then log ----
    virtual void FingerRight(int a, int b);
    virtual void FingerLeft(int a, int b);
    virtual void FingerUp(int a, int b);
    // Passes -100 for `a` while region 1's focus is at the top level.
    virtual void FingerDown(int a, int b);
    virtual void ClickEvent(cocos2d::Touch* touch);
    virtual void FingerRightII(int a, int b);
    virtual void FingerLeftII(int a, int b);
    virtual void FingerUpII(int a, int b);
    virtual void FingerDownII(int a, int b);
    virtual void ClickEventII(cocos2d::Touch* touch);
    virtual void ClickTabEvent(int a, int b);

    // ---- building and pruning ----
    // Appends a copy of `record` under the parent (the root for an id of 0 or
    // below or a missing id); the new id, or -1 for a missing region.
    int PushElementRecord(int parentId, const ScreenElement& record, int kind, int region);
    // Inserts at the 1-based position (appends past the end).
    int InsertElementRecord(int position, int parentId, const ScreenElement& record, int kind, int region);
    // The id of the list the element was in (0 for the root); -1 when missing.
    int DelElement(int id, int region);
    int DelPosElement(int parentId, int position, int region);
    void DelAllElement(int region);
    void DelAllChildElement(int id, int region);
    void ClearTable(int region);
    int GetElementCount(int id, int region);

    // ---- focus and speech ----
    void SoundNextText(int region);
    void SoundPreText(int region);
    void TriggerEvent(int region);
    void TriggerBtnEvent(int region);
    void TriggerReturnEvent(int region);
    bool SetCurrentSound(int listId, int index, int region);
    int GetCurrentSound(int listId, int region);
    // UTF-8.
    std::string GetCurrentSoundString(int region);
    int JumpToLayer(int listId, int index, int region);
    void PrintMenuDetail(int detail);
    void TurnPageNext();
    void TurnPagePre();
    void MarkTablePages(int itemsPerPage);

    // The edge sound and the Lua type every gesture layer is pushed as.
    static const char* const kEdgeSound;
    static const char* const kLayerLuaType;

protected:
    // ---- touch processing (fed by the touch callbacks of subclasses) ----
    void GestureTouchBegan(cocos2d::Touch* touch);
    void GestureTouchMoved(cocos2d::Touch* touch);
    void GestureTouchEnded(cocos2d::Touch* touch);
    // A touch taken from the layer (a screen shown over it, its scene left):
    // what it drew is forgotten, recognising nothing.
    void GestureTouchCancelled();
    // Records a touch's start (began) or offset (moved) in a region's tracks.
    void TrackTouch(int region, cocos2d::Touch* touch, bool began);

    // Calls a Lua handler with (this layer, values...); nothing for id 0.
    void CallLayerHandler(int handler, std::initializer_list<int> values);

    // Set by the key handlers while they handle a held key's repeated press:
    // a held arrow then reports a list's end (the tick, the item spoken
    // again) once, not at every repeat.
    void SetHandlingKeyRepeat(bool repeat) { m_handlingKeyRepeat = repeat; }

private:
    void RecordStrokePoint(const cocos2d::Vec2& point, bool newStroke);
    bool RecognizeDrawnShape();
    bool DetectRegionSwipe(int region, cocos2d::Touch* touch);
    void RunSwipe(int handler, int a, int b, const char* logText);
    bool FocusAtTopLevel();

    // position 0 appends (push); else the 1-based insert position.
    int AddElement(int parentId, const ScreenElement& record, int kind, int region, int position, bool insert);
    void DeleteChild(ScreenGestures* R, MenuBaseLayer* list, int position);
    void ClearFocusOn(ScreenGestures* R, int id);
    // The list a script names: -1 the table-view element, 0 the root, else
    // an element id.
    static MenuBaseLayer* ListForScripts(ScreenGestures* R, int listId);
    // The list again after a script ran; null when it is gone.
    MenuBaseLayer* ListAfterScript(int region, int listId) const;
    // Focuses child `index` and speaks, triggers or asks for its text by its
    // action type; false when a script removed the element.
    bool ActOnFocus(int region, int listId, int index, bool forward, int* pageFlag);
    // The end of a forward or backward step onto child `index`: act on it,
    // tell the table notifier, then set the list's end or start mark.
    void FocusAndNotify(int region, int listId, int index, bool forward);
    void TurnPage(bool forward);
    // The focus met a list's end: false for a repeat whose keystroke has
    // reported this end already (the focus has not moved since).
    bool ReportListEnd();

    std::vector<ScreenGestures*> m_regions; // owned
    std::vector<cocos2d::Vec2> m_strokePoints;
    timeval m_strokeStart{};
    int m_multiFingerHandler = 0;
    bool m_handlingKeyRepeat = false;
    bool m_listEndReported = false;
    std::shared_ptr<const void> m_lifeToken = std::make_shared<char>(0);
};
