// Building, pruning and walking the element trees of a gesture layer, and the
// spoken focus. Scripts called from callbacks and notifiers may change or
// empty any list, so after each such call the list and element are found
// again by id, and the walk stops when they are gone.

#include "gestures/FingerGestures.h"

#include "engine/base/Log.h"
#include "game/services/MusicManager.h"
#include "game/services/PlatformAdaptManage.h"
#include "gestures/GestureScript.h"

#include <memory>

namespace {


void speak(const std::string& text)
{
    CPlatformAdaptManage::GetInstance()->PlayTts(text, false);
}

void playEdgeSound()
{
    MusicManager::getInstance()->PlayEffect(FingerGestures::kEdgeSound);
}

// The regions whose operations check the index accept only 1 and 2.
bool isListRegion(int region)
{
    return region == 1 || region == 2;
}

// A script's 1-based position as a child index; positions below 1 name the
// first child. Positions come from scripts unchecked, so no overflow.
int zeroBased(int position)
{
    return position > 1 ? position - 1 : 0;
}

// The 1-based position scripts see for a child index. Indices set by scripts
// are unchecked: the largest wraps around as 32-bit arithmetic does.
int oneBased(int index)
{
    return static_cast<int>(static_cast<unsigned>(index) + 1u);
}

} // namespace

// ---- building and pruning -----------------------------------------------------

int FingerGestures::AddElement(int parentId, const ScreenElement& record, int kind, int region, int position,
                               bool insert)
{
    // The record supplies the content, but the new element gets its own id, parent and kind here.
    // The parent pointer stays null for a child of the root, which is how ClearFocusOn knows where
    // to stop climbing.
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return -1;
    auto element = std::make_unique<ScreenElement>(record);
    ScreenElement* parentElement = parentId > 0 ? R->FindElement(parentId) : nullptr;
    MenuBaseLayer* list = parentElement ? static_cast<MenuBaseLayer*>(parentElement) : &R->root;
    element->parent = parentElement;
    element->id = TakeElementId();
    element->kind = static_cast<uint8_t>(kind);
    const int id = element->id;
    // The latest table-view element added becomes the region's table, the one that TurnPage,
    // ClearTable and MarkTablePages work on.
    if (element->kind == kElementKindTableView)
        R->tableViewElementId = id;

    if (!insert) {
        list->children.push_back(std::move(element));
        // An append moves no existing child, so the list's index still fits. The focus follows
        // that index, or is cleared when it names no child.
        ScreenElement* focused = list->ChildAt(list->currentIndex);
        R->root.focusedId = focused ? focused->id : 0;
        return id;
    }
    // With two children, position 2 gives p = 1 and goes between them, while position 5 gives p =
    // 4 and is appended.
    const int p = zeroBased(position);
    if (p < list->ChildCount())
        list->children.insert(list->children.begin() + p, std::move(element));
    else
        list->children.push_back(std::move(element));
    // Keeps the index on the same element after the shift: index 2 becomes 3 when p is 1. An index
    // of -1 stays, because p is never negative.
    if (list->currentIndex >= p)
        ++list->currentIndex;
    R->root.focusedId = 0;
    return id;
}

int FingerGestures::PushElementRecord(int parentId, const ScreenElement& record, int kind, int region)
{
    return AddElement(parentId, record, kind, region, 0, false);
}

int FingerGestures::InsertElementRecord(int position, int parentId, const ScreenElement& record, int kind,
                                        int region)
{
    return AddElement(parentId, record, kind, region, position, true);
}

// Must run before the element is destroyed, since both walks climb through parent pointers that
// may start inside the subtree being removed. Finding the id on the way up means that the focus or
// the current list lies in that subtree.
void FingerGestures::ClearFocusOn(ScreenGestures* R, int id)
{
    for (ScreenElement* e = R->FocusedElement(); e; e = e->parent) {
        if (e->id == id) {
            // Tested before focusedId is reset, because the comparison needs its old value.
            if (R->root.currentListId == R->root.focusedId)
                R->root.currentListId = 0;
            R->root.focusedId = 0;
            break;
        }
    }
    // The current list needs its own walk: it can be inside the removed subtree while the focus is
    // cleared, as after JumpToLayer, which sets focusedId to 0.
    MenuBaseLayer* current = R->ResolveList(R->root.currentListId);
    for (ScreenElement* e = current ? current->AsElement() : nullptr; e; e = e->parent) {
        if (e->id == id) {
            R->root.currentListId = 0;
            break;
        }
    }
}

// The position must name an existing child, because the result of ChildAt is used unchecked.
// DelElement takes it from PositionOf and DelPosElement compares it with the count first.
void FingerGestures::DeleteChild(ScreenGestures* R, MenuBaseLayer* list, int position)
{
    ClearFocusOn(R, list->ChildAt(position)->id);
    list->children.erase(list->children.begin() + position);
    // With -1 the next forward step starts at the first child once the list is filled again.
    if (list->children.empty())
        list->currentIndex = -1;
}

int FingerGestures::DelElement(int id, int region)
{
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return -1;
    ScreenElement* element = R->FindElement(id);
    if (!element)
        return -1;
    MenuBaseLayer* list = element->parent ? static_cast<MenuBaseLayer*>(element->parent) : &R->root;
    const int listId = list->ListId();
    DeleteChild(R, list, list->PositionOf(element));
    return listId;
}

int FingerGestures::DelPosElement(int parentId, int position, int region)
{
    ScreenGestures* R = GetRegion(region);
    if (!R || parentId < 0)
        return -1;
    MenuBaseLayer* list = R->ResolveList(parentId);
    if (!list)
        return -1;
    // Position 3 deletes child 2, and 0 or a negative position deletes the first child. A position
    // past the end deletes nothing, yet the list's id is still returned, so the result does not
    // tell whether something was removed.
    const int p = zeroBased(position);
    if (p < list->ChildCount())
        DeleteChild(R, list, p);
    return list->ListId();
}

void FingerGestures::DelAllElement(int region)
{
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return;
    // The ids and marks refer to the elements just destroyed, so they are reset together. An
    // endMark of -1 can't equal a child count, so it never reads as "the end was reached".
    R->root.ClearChildren();
    R->root.currentIndex = -1;
    R->root.endMark = -1;
    R->root.startMark = 0;
    R->root.currentListId = 0;
    R->root.focusedId = 0;
    R->tableViewElementId = 0;
}

void FingerGestures::DelAllChildElement(int id, int region)
{
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return;
    if (ScreenElement* element = R->FindElement(id)) {
        // Starting from the element's own id also drops a focus on the element itself, not just
        // one on its descendants.
        ClearFocusOn(R, id);
        element->ClearChildren();
    }
}

void FingerGestures::ClearTable(int region)
{
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return;
    ScreenElement* table = R->TableViewElement();
    if (!table)
        return;
    // Index and marks go back to the start so that refilled rows are walked from the first one.
    // The table element itself survives, and currentListId is left alone, so a player inside the
    // table stays in it.
    table->endMark = -1;
    table->startMark = 0;
    table->currentIndex = -1;
    table->ClearChildren();
    R->root.focusedId = 0;
}

int FingerGestures::GetElementCount(int id, int region)
{
    ScreenGestures* R = GetRegion(region);
    if (!R || id < 0)
        return -1;
    if (id == 0)
        return R->root.ChildCount();
    ScreenElement* element = R->FindElement(id);
    return element ? element->ChildCount() : -1;
}

// ---- focus and speech -----------------------------------------------------------

MenuBaseLayer* FingerGestures::ListForScripts(ScreenGestures* R, int listId)
{
    if (listId == -1)
        return R->TableViewElement();
    return R->ResolveList(listId);
}

MenuBaseLayer* FingerGestures::ListAfterScript(int region, int listId) const
{
    ScreenGestures* R = GetRegion(region);
    return R ? R->ResolveList(listId) : nullptr;
}

// The region, list and index must be valid on entry, as they are dereferenced unchecked; the step
// functions clamp the index and return on an empty list first. The page flag is read before a
// script runs, while the element is known to exist.
bool FingerGestures::ActOnFocus(int region, int listId, int index, bool forward, int* pageFlag)
{
    ScreenGestures* R = GetRegion(region);
    ScreenElement* element = R->ResolveList(listId)->ChildAt(index);
    R->root.focusedId = element->id;
    *pageFlag = forward ? element->PageStartFlag() : element->PageEndFlag();
    switch (element->actionType) {
    case 1:
        if (!element->text.empty())
            speak(element->text);
        return true;
    case 2: {
        // Called through a copy, because the script may delete the element and with it the stored
        // callback that is still running. True is returned even then, since FocusAndNotify looks
        // the list up again.
        ElementTriggerCallback trigger = element->triggerCallback;
        if (trigger)
            trigger();
        return true;
    }
    case 3: {
        ElementTextCallback textCallback = element->textCallback;
        const int id = element->id;
        if (textCallback) {
            // The first argument 1 asks for the item's text; TriggerEvent passes 2 to the same
            // callback when the item is activated. Child 0 is reported as position 1.
            std::string text = textCallback(1, oneBased(index));
            // The id is used to find the element again, since the old pointer may dangle after the
            // script. The fresh text is then stored in the element and spoken from there.
            ScreenGestures* again = GetRegion(region);
            element = again ? again->FindElement(id) : nullptr;
            if (!element)
                return false;
            element->text = std::move(text);
        }
        if (!element->text.empty())
            speak(element->text);
        return true;
    }
    default:
        return true;
    }
}

// Both the element's callback and the notifier may shorten the list, so the index is compared with
// the count after each of them.
void FingerGestures::FocusAndNotify(int region, int listId, int index, bool forward)
{
    int flag = 0;
    if (!ActOnFocus(region, listId, index, forward, &flag))
        return;
    MenuBaseLayer* M = ListAfterScript(region, listId);
    if (!M || index >= M->ChildCount())
        return;
    ScreenGestures* R = GetRegion(region);
    auto notifier = forward ? R->tableNextNotifier : R->tablePrevNotifier;
    if (notifier && M->IsTableList()) {
        notifier(index, flag);
        M = ListAfterScript(region, listId);
        if (!M || index >= M->ChildCount())
            return;
    }
    // The marks come last so that they describe the list as the scripts left it. Landing on child
    // 4 of 5 sets endMark to 5, and the next forward step in a table sees endMark equal to the
    // count and asks for another page. Backward, child 0 sets startMark to -1 for the same
    // purpose.
    if (forward && index + 1 == M->ChildCount())
        M->endMark = M->ChildCount();
    else if (!forward && index == 0)
        M->startMark = -1;
}

void FingerGestures::SoundNextText(int region)
{
    // Keeps the layer alive until the step is over, even if a script run from it drops the last
    // other reference.
    RetainScope keep(this);
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return;
    MenuBaseLayer* M = R->CurrentList();
    R->StoreCurrentList(M);
    const int listId = M->ListId();
    int n = M->ChildCount();

    if (M->IsTableList()) {
        // A forward step leaves the start, so the next backward step must not ask for the previous
        // page unless child 0 is reached again.
        M->startMark = 0;
        if (M->endMark == n && R->tableNextNotifier) {
            auto notifier = R->tableNextNotifier;
            const int focused = M->currentIndex;
            // The pair (-1, -1) asks for the next page, whereas FocusAndNotify passes a real index
            // and page flag. The index saved beforehand shows afterwards whether the script moved
            // the focus.
            const bool turned = notifier(-1, -1);
            if (!(M = ListAfterScript(region, listId)))
                return;
            if (turned)
                M->endMark = -2;
            // A page turned that left the focus where it was ends the step
            // with the tick; one that moved it (the page view's, to before
            // the new page's first row) lets the walk go on there and speak
            // the row the player reached.
            if (turned && M->currentIndex == focused) {
                if (ReportListEnd()) {
                    speak("");
                    playEdgeSound();
                }
                return;
            }
            // The new page may hold a different number of rows.
            n = M->ChildCount();
        }
        // Drops a mark that no longer matches the count, for example 5 after the table has grown
        // to 8 rows; -2 can't equal a count.
        if (M->endMark != n)
            M->endMark = -2;
    }

    // With five children, -1 becomes 0 and 2 becomes 3. From 4 the index becomes 5, which is past
    // the end, so it returns to 4 with the edge sound and the last item is acted on again. An
    // empty list gets the sound and stops at the check below.
    int index = M->currentIndex;
    if (index >= 0 && index < n)
        ++index;
    if (index < 0)
        index = 0;
    if (index > n - 1) {
        if (!ReportListEnd())
            return;
        index = n - 1;
        playEdgeSound();
    } else {
        m_listEndReported = false; // the focus moves on
    }
    M->currentIndex = index;
    if (n <= 0)
        return;

    FocusAndNotify(region, listId, index, true);
}

void FingerGestures::SoundPreText(int region)
{
    RetainScope keep(this);
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return;
    MenuBaseLayer* M = R->CurrentList();
    R->StoreCurrentList(M);
    const int listId = M->ListId();
    int n = M->ChildCount();

    if (M->IsTableList()) {
        M->endMark = -2;
        if (M->startMark == -1 && R->tablePrevNotifier) {
            M->startMark = 0;
            auto notifier = R->tablePrevNotifier;
            const int focused = M->currentIndex;
            // The result reads the other way round from the forward notifier: false here means
            // that the page was turned.
            const bool stay = notifier(-1, -1);
            if (!(M = ListAfterScript(region, listId)))
                return;
            // As forward: a page turned that moved the focus (to after the
            // previous page's last row) lets the walk go on there.
            if (!stay && M->currentIndex == focused) {
                if (ReportListEnd()) {
                    speak("");
                    playEdgeSound();
                }
                return;
            }
            n = M->ChildCount();
        }
        if (M->startMark != -1)
            M->startMark = 0;
    }

    // An index equal to the count means "after the last row": it is not lowered but clamped, so 5
    // of 5 lands on child 4. From 0 or -1 the result is below zero, which reports the start and
    // acts on child 0 again.
    int index = M->currentIndex;
    if (index >= 0 && index < n)
        --index;
    if (index < 0) {
        if (!ReportListEnd())
            return;
        index = 0;
        playEdgeSound();
    } else {
        if (index > n - 1)
            index = n - 1;
        m_listEndReported = false; // the focus moves on
    }
    M->currentIndex = index;
    if (n <= 0)
        return;

    FocusAndNotify(region, listId, index, false);
}

bool FingerGestures::ReportListEnd()
{
    // Without a key repeat each meeting with the end is reported. The flag matters only while a
    // key is held, and the step functions clear it when the focus moves.
    if (m_handlingKeyRepeat && m_listEndReported)
        return false;
    m_listEndReported = true;
    return true;
}

void FingerGestures::TriggerEvent(int region)
{
    // Retained as well: the element's script may close the screen.
    RetainScope keep(this);
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return;
    MenuBaseLayer* M = R->CurrentList();
    R->StoreCurrentList(M);
    const int i = M->currentIndex;
    ScreenElement* element = M->ChildAt(i);
    if (!element)
        return;
    // An element with children becomes the current list, so later steps walk its children. This is
    // set before the callback, which can therefore still change it.
    if (!element->children.empty())
        R->root.currentListId = element->id;
    R->root.focusedId = element->id;

    // At most one callback runs: the touch callback for action type 1, else the trigger, else the
    // text callback, whose returned text is ignored. Each is copied first because its script may
    // delete the element.
    if (element->actionType == 1 && element->touchCallback) {
        ElementTouchCallback touch = element->touchCallback;
        touch(element->handler, 0);
    } else if (element->triggerCallback) {
        ElementTriggerCallback trigger = element->triggerCallback;
        trigger();
    } else if (element->textCallback) {
        ElementTextCallback textCallback = element->textCallback;
        textCallback(2, oneBased(i));
    }
}

void FingerGestures::TriggerBtnEvent(int region)
{
    TriggerEvent(region);
}

void FingerGestures::TriggerReturnEvent(int region)
{
    RetainScope keep(this);
    ScreenGestures* R = GetRegion(region);
    if (!R)
        return;
    MenuBaseLayer* M = R->CurrentList();
    // Leaving list 12 inside list 7 makes 7 both current list and focus; from a list directly
    // under the root both become 0. The outer list keeps its index, so the next step continues
    // from the item that was entered.
    const int parentId = M->parent ? M->parent->id : 0;
    R->root.currentListId = parentId;
    R->root.focusedId = parentId;
}

bool FingerGestures::SetCurrentSound(int listId, int index, int region)
{
    ScreenGestures* R = isListRegion(region) ? GetRegion(region) : nullptr;
    if (!R)
        return false;
    MenuBaseLayer* list = ListForScripts(R, listId);
    // Both ends are allowed on purpose: -1 stands before the first child, so a forward step
    // reaches child 0, and the count stands after the last, so a backward step reaches the last
    // child. Nothing is spoken here.
    if (!list || index < -1 || index > list->ChildCount())
        return false;
    list->currentIndex = index;
    return true;
}

int FingerGestures::GetCurrentSound(int listId, int region)
{
    ScreenGestures* R = isListRegion(region) ? GetRegion(region) : nullptr;
    if (!R)
        return -1;
    // A missing list gives -100, because -1 is also a valid index meaning that no child is focused
    // yet.
    ScreenElement* element = R->FindElement(listId);
    return element ? element->currentIndex : -100;
}

std::string FingerGestures::GetCurrentSoundString(int region)
{
    ScreenGestures* R = isListRegion(region) ? GetRegion(region) : nullptr;
    if (!R)
        return "";
    // The text comes from the current list's own element, not from its focused child. With action
    // type 3 the callback gets the list's index as a 1-based position.
    ScreenElement* list = R->CurrentList()->AsElement();
    if (!list)
        return "";
    if (list->actionType == 1)
        return GestureGbkToUtf8(list->text);
    if (list->actionType == 3 && list->textCallback) {
        ElementTextCallback textCallback = list->textCallback;
        return GestureGbkToUtf8(textCallback(1, oneBased(list->currentIndex)));
    }
    return "";
}

int FingerGestures::JumpToLayer(int listId, int index, int region)
{
    ScreenGestures* R = isListRegion(region) ? GetRegion(region) : nullptr;
    if (!R)
        return 0;
    MenuBaseLayer* list = ListForScripts(R, listId);
    ScreenElement* element = list ? list->AsElement() : nullptr;
    // Only sub-lists and table views can be entered this way. The result is the element's id, -1
    // for a list that can't be entered, or 0 for a refused region.
    if (!element || (element->kind != kElementKindSubList && element->kind != kElementKindTableView))
        return -1;
    R->root.currentListId = element->id;
    R->root.focusedId = 0;
    // Stored unchecked, since the step functions bring it into range. A forward step then moves to
    // the child after it: storing 2 leads to child 3.
    element->currentIndex = index;
    return element->id;
}

void FingerGestures::PrintMenuDetail(int)
{
}

void FingerGestures::TurnPage(bool forward)
{
    RetainScope keep(this);
    ScreenGestures* R = GetRegion(kLowerRegion);
    if (!R)
        return;
    R->root.focusedId = 0;
    ScreenElement* table = R->TableViewElement();
    if (!table)
        return;
    MenuBaseLayer* M = R->CurrentList();
    R->StoreCurrentList(M);
    // Pages turn only while the player is in the table itself. The focus has been cleared by then,
    // even when no page turns.
    if (table != M)
        return;
    auto pageCallback = forward ? R->pageNextCallback : R->pagePrevCallback;
    if (table->children.empty() || !pageCallback)
        return;
    const int tableId = table->id;
    speak("");
    const bool turned = pageCallback(-1);
    R = GetRegion(kLowerRegion);
    table = R->FindElement(tableId);
    if (!table)
        return;
    // Read after the callback, because its script may have replaced the notifiers. With one
    // present the table restarts before its first row, so the next forward step lands on child 0.
    const bool notified = forward ? static_cast<bool>(R->tableNextNotifier) : static_cast<bool>(R->tablePrevNotifier);
    if (turned && notified) {
        table->endMark = -2;
        table->startMark = 0;
        table->currentIndex = -1;
    }
}

void FingerGestures::TurnPageNext()
{
    TurnPage(true);
}

void FingerGestures::TurnPagePre()
{
    TurnPage(false);
}

void FingerGestures::MarkTablePages(int itemsPerPage)
{
    if (itemsPerPage == 0)
        return;
    ScreenGestures* R = GetRegion(kLowerRegion);
    ScreenElement* table = R ? R->TableViewElement() : nullptr;
    if (!table) {
        cocos2d::log("tableview pointer is not bind");
        return;
    }
    const int n = table->ChildCount();
    // With 3 items per page and 7 rows, rows 3 and 6 end a page and rows 4 and 7 start one. Row 1
    // is never marked as a start nor the last row as an end, as no page lies beyond them. A size
    // of 1 or a negative one makes each row its own page.
    for (int k = 1; k <= n; ++k) {
        int start = 0;
        int end = 0;
        if (itemsPerPage <= 1) {
            start = k > 1 ? 1 : 0;
            end = k < n ? 1 : 0;
        } else {
            const int r = k % itemsPerPage;
            if (r == 1 && k > 1)
                start = 1;
            else if (r == 0 && k < n)
                end = 1;
        }
        // The end flag goes in the high four bits and the start flag in the low four: 0x10 for row
        // 3 above, 0x01 for row 4, and 0x11 for a middle row on a page of its own.
        table->ChildAt(k - 1)->pageFlags = static_cast<uint8_t>((end << 4) | (start & 0x0F));
    }
}
