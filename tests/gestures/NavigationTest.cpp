/*
 * Checks how focus moves through a gesture layer's element lists, and what is spoken, sounded and
 * asked of the table notifiers on the way. Most of it is one table of cases: each builds a small
 * named tree in a Nav, runs one operation on the layer, and then has the list's index and marks,
 * the spoken texts, the edge sounds and the notifier calls compared. Separate tests cover page
 * flags on table rows and the link between gesture mode and speech. Setup runs before the
 * recorders are cleared, so only the operation itself is measured.
 */
#include "GestureFixture.h"

#include "game/services/MusicManager.h"
#include "game/services/TextFunctions.h"
#include "support/LogCapture.h"

#include <climits>
#include <functional>
#include <map>

namespace {

// Marks a table mark the case does not check. INT_MIN cannot be confused with the small values the
// cases expect, such as -2, -1, 0 and 2.
constexpr int kAny = INT_MIN;

// A region-1 tree built by name, with recorded table notifiers.
struct Nav
{
    // Has to be set before any helper is called, as all of them go through it.
    GesturesBaseLayer* layer = nullptr;
    // Maps a name to the id PushElement gave it. Adding a name again overwrites the id, so after a
    // second page turn "s1" means the newest row.
    std::map<std::string, int> ids;
    std::vector<std::string> notes;
    // The answers the recorded notifiers give back to the layer. The two directions read them in
    // opposite ways: true from the next notifier ends the step with an empty text, while for the
    // previous notifier it is false that does so.
    bool nextAnswer = false;
    bool prevAnswer = false;
    // The notifiers asked at a list end turn the page as the page view
    // does: rows "s1" and "s2" in place of the others, the focus before
    // the first (forward) or after the last (backward).
    bool turnPages = false;

    int add(const std::string& name, const std::string& parent = "", int kind = 0)
    {
        // An empty parent name means id 0, the root. A parent must have been added before its
        // children, because ids.at throws for an unknown name.
        const int id = layer->PushElement(parent.empty() ? 0 : ids.at(parent), name, 1, 0, kind, 0, 1);
        ids[name] = id;
        return id;
    }
    MenuBaseLayer* list(const std::string& name)
    {
        ScreenGestures* R = layer->GetRegion(1);
        // The root is a member of the region and not an element with an id in the map, so it is
        // reached directly. The cast gives both branches one common pointer type.
        return name.empty() ? static_cast<MenuBaseLayer*>(&R->root) : R->FindElement(ids.at(name));
    }
    // A table-view element "T" holding rows "r1".."rN", entered.
    void table(int rows)
    {
        add("T", "", kElementKindTableView);
        for (int i = 1; i <= rows; ++i)
            add("r" + std::to_string(i), "T", kElementKindTableRow);
        // The first -1 picks the table-view element without its id, and the second puts the focus
        // before row one, so the first step forward lands on "r1".
        layer->JumpToLayer(-1, -1, 1);
    }
    void notifiers()
    {
        ScreenGestures* R = layer->GetRegion(1);
        // The closure keeps a pointer to this Nav, so the Nav must stay where it is for as long as
        // the layer may ask.
        R->tableNextNotifier = [this](int a, int b) {
            notes.push_back("next " + std::to_string(a) + " " + std::to_string(b));
            // An ordinary move passes the row's index and 1, as in "next 0 1". Only the question
            // at a list's end passes -1, so rows are not replaced on normal steps.
            if (a == -1 && turnPages)
                turnPage(-1);
            return nextAnswer;
        };
        R->tablePrevNotifier = [this](int a, int b) {
            notes.push_back("prev " + std::to_string(a) + " " + std::to_string(b));
            // Focus 2 is one past the two new rows, so the step backward that follows lands on
            // index 1, "s2".
            if (a == -1 && turnPages)
                turnPage(2);
            return prevAnswer;
        };
    }
    void turnPage(int focus)
    {
        // Order matters here: the old rows go first, then both new ones are added, and the focus
        // comes last. SetCurrentSound refuses an index greater than the count, so a focus of 2
        // would be rejected before "s2" exists. "T" itself survives ClearTable, which keeps its id
        // usable as the parent.
        layer->ClearTable(1);
        add("s1", "T", kElementKindTableRow);
        add("s2", "T", kElementKindTableRow);
        layer->SetCurrentSound(-1, focus, 1);
    }
};

struct NavCase
{
    const char* name;
    std::function<void(Nav&)> setup;
    // Operations without a result of their own return 0, which the case then expects.
    std::function<int(Nav&)> op; // the operation's result, or a check folded into 1/0
    std::string list;            // whose index and marks are checked; "" = root
    int index;
    int endMark;
    int startMark;
    // An empty vector means nothing was spoken, while {""} means one call with an empty text, as
    // happens when a step stops at a page end.
    std::vector<std::string> spoken;
    int edges;
    int result;
    std::vector<std::string> notes = {};
};

void none(Nav&) {}

class NavigationTest : public GestureTest
{
};

TEST_F(NavigationTest, EdgeCases)
{
    auto abc = [](Nav& n) {
        n.add("A");
        n.add("B");
        n.add("C");
    };
    // The root ends up with two children, "A" at 0 and "L" at 1. "x" and "y" count only towards
    // "L", which is why the root's element count is expected to be 2.
    auto subList = [](Nav& n) {
        n.add("A");
        n.add("L", "", kElementKindSubList);
        n.add("x", "L");
        n.add("y", "L");
    };
    // Unless its setup moves it, a list starts with index -1. The first two cases differ on
    // purpose: on an empty list a step forward leaves -1, a step backward leaves 0, and both give
    // the edge sound.
    const NavCase cases[] = {
        {"next on an empty list", none, [](Nav& n) { n.layer->SoundNextText(1); return 0; }, "", -1, kAny, kAny, {}, 1, 0},
        {"previous on an empty list", none, [](Nav& n) { n.layer->SoundPreText(1); return 0; }, "", 0, kAny, kAny, {}, 1, 0},
        {"next on a fresh list of three", abc, [](Nav& n) { n.layer->SoundNextText(1); return 0; }, "", 0, kAny, kAny,
         {"A"}, 0, 0},
        {"previous on a fresh list of three", abc, [](Nav& n) { n.layer->SoundPreText(1); return 0; }, "", 0, kAny,
         kAny, {"A"}, 1, 0},
        {"next at the last item",
         [&](Nav& n) {
             abc(n);
             // Puts the focus on "C", the last of three, so the step forward has nowhere to go:
             // "C" is spoken again with one edge sound.
             n.layer->SetCurrentSound(0, 2, 1);
         },
         [](Nav& n) { n.layer->SoundNextText(1); return 0; }, "", 2, kAny, kAny, {"C"}, 1, 0},
        {"previous walks back", [&](Nav& n) { abc(n); n.layer->SetCurrentSound(0, 2, 1); },
         [](Nav& n) { n.layer->SoundPreText(1); return 0; }, "", 1, kAny, kAny, {"B"}, 0, 0},
        {"SetCurrentSound to -1", subList, [](Nav& n) { return n.layer->SetCurrentSound(n.ids["L"], -1, 1); }, "L", -1,
         kAny, kAny, {}, 0, 1},
        {"SetCurrentSound to the count", subList, [](Nav& n) { return n.layer->SetCurrentSound(n.ids["L"], 2, 1); },
         "L", 2, kAny, kAny, {}, 0, 1},
        {"SetCurrentSound past the count", subList, [](Nav& n) { return n.layer->SetCurrentSound(n.ids["L"], 3, 1); },
         "L", -1, kAny, kAny, {}, 0, 0},
        {"SetCurrentSound in region 0", subList, [](Nav& n) { return n.layer->SetCurrentSound(0, 0, 0); }, "", -1,
         kAny, kAny, {}, 0, 0},
        {"GetCurrentSound of a missing id", subList, [](Nav& n) { return n.layer->GetCurrentSound(12345, 1); }, "", -1,
         kAny, kAny, {}, 0, -100},
        {"GetCurrentSound of the root id", subList, [](Nav& n) { return n.layer->GetCurrentSound(0, 1); }, "", -1,
         kAny, kAny, {}, 0, -100},
        {"GetElementCount of a missing id", subList, [](Nav& n) { return n.layer->GetElementCount(12345, 1); }, "", -1,
         kAny, kAny, {}, 0, -1},
        {"GetElementCount with defaults", subList, [](Nav& n) { return n.layer->GetElementCount(-1, 1); }, "", -1,
         kAny, kAny, {}, 0, -1},
        {"GetElementCount of the root", subList, [](Nav& n) { return n.layer->GetElementCount(0, 1); }, "", -1, kAny,
         kAny, {}, 0, 2},
        {"DelElement of a top-level element", subList, [](Nav& n) { return n.layer->DelElement(n.ids["A"], 1); }, "",
         -1, kAny, kAny, {}, 0, 0},
        {"DelElement of a child gives its parent", subList,
         [](Nav& n) { return n.layer->DelElement(n.ids["x"], 1) == n.ids["L"] ? 1 : 0; }, "L", -1, kAny, kAny, {}, 0,
         1},
        {"DelElement of a missing id", subList, [](Nav& n) { return n.layer->DelElement(12345, 1); }, "", -1, kAny,
         kAny, {}, 0, -1},
        {"DelPosElement past the end still names the list", subList,
         [](Nav& n) { return n.layer->DelPosElement(n.ids["L"], 9, 1) == n.ids["L"] ? 1 : 0; }, "L", -1, kAny, kAny,
         {}, 0, 1},
        {"deleting the current list returns to the root",
         [&](Nav& n) {
             subList(n);
             // Makes "L" the current list, so that its deletion has to move navigation somewhere
             // else.
             n.layer->JumpToLayer(n.ids["L"], 0, 1);
         },
         [](Nav& n) {
             n.layer->DelElement(n.ids["L"], 1);
             // Shows where navigation went: "A" is spoken, the root's first item, since the root's
             // own index was still -1.
             n.layer->SoundNextText(1);
             return 0;
         },
         "", 0, kAny, kAny, {"A"}, 0, 0},
        {"JumpToLayer(-1, 0) enters the table-view element", [](Nav& n) { n.add("A"); n.table(2); },
         [](Nav& n) { return n.layer->JumpToLayer(-1, 0, 1) == n.ids["T"] ? 1 : 0; }, "T", 0, kAny, kAny, {}, 0, 1},
        {"JumpToLayer never enters the root", subList, [](Nav& n) { return n.layer->JumpToLayer(0, 0, 1); }, "", -1,
         kAny, kAny, {}, 0, -1},
        {"JumpToLayer refuses a plain element", subList,
         [](Nav& n) { return n.layer->JumpToLayer(n.ids["A"], 0, 1); }, "", -1, kAny, kAny, {}, 0, -1},
        {"JumpToLayer in region 3", subList, [](Nav& n) { return n.layer->JumpToLayer(n.ids["L"], 0, 3); }, "", -1,
         kAny, kAny, {}, 0, 0},
        {"inserting at 1 keeps the focused element",
         [](Nav& n) {
             n.add("A");
             n.add("B");
             // Focuses "A" at index 0. The insertion then has to raise the index to 1 for the
             // focus to stay on the same element.
             n.layer->SetCurrentSound(0, 0, 1);
         },
         [](Nav& n) {
             // Insert positions count from one, so 1 puts "Z" at ChildAt(0) and pushes "A" to
             // ChildAt(1).
             n.layer->InsertElement(1, 0, "Z", 1, 0, 0, 0, 1);
             return n.list("")->ChildAt(1)->text == "A" && n.list("")->ChildAt(0)->text == "Z" ? 1 : 0;
         },
         "", 1, kAny, kAny, {}, 0, 1},
        {"triggering a sub-list enters it", subList,
         [](Nav& n) {
             // Index 1 is "L". Triggering it enters the list, and the next step speaks "x" rather
             // than a root item.
             n.layer->SetCurrentSound(0, 1, 1);
             n.layer->TriggerEvent(1);
             n.layer->SoundNextText(1);
             return 0;
         },
         "L", 0, kAny, kAny, {"x"}, 0, 0},
        {"returning leaves the sub-list", subList,
         [](Nav& n) {
             n.layer->JumpToLayer(n.ids["L"], 0, 1);
             n.layer->TriggerReturnEvent(1);
             n.layer->SoundNextText(1);
             return 0;
         },
         "", 0, kAny, kAny, {"A"}, 0, 0},
        {"region 0 walks its own empty list", abc, [](Nav& n) { n.layer->SoundNextText(0); return 0; }, "", -1, kAny,
         kAny, {}, 1, 0},
        {"forward through a table list marks the end",
         [](Nav& n) { n.table(2); n.notifiers(); },
         [](Nav& n) {
             // Two steps over two rows reach index 1 and leave the end mark at 2. The notifier
             // hears of each row, but the end question is not asked yet.
             n.layer->SoundNextText(1);
             n.layer->SoundNextText(1);
             return 0;
         },
         "T", 1, 2, 0, {"r1", "r2"}, 0, 0, {"next 0 1", "next 1 1"}},
        {"past the end with no page: the last row again",
         [](Nav& n) {
             // Walks to the last row first, then drops the notes of that walk, so the case sees
             // only the third step. That step asks "next -1 -1", gets false, and repeats "r2" with
             // an edge sound.
             n.table(2);
             n.notifiers();
             n.layer->SoundNextText(1);
             n.layer->SoundNextText(1);
             n.notes.clear();
         },
         [](Nav& n) { n.layer->SoundNextText(1); return 0; }, "T", 1, 2, 0, {"r2"}, 1, 0, {"next -1 -1", "next 1 1"}},
        {"past the end with a page turned",
         [](Nav& n) {
             n.table(2);
             n.notifiers();
             n.layer->SoundNextText(1);
             n.layer->SoundNextText(1);
             n.notes.clear();
             // Answers that a page was turned but leaves the rows and focus alone. The step then
             // stops at index 1 with an empty text and an edge sound, without reporting a row.
             n.nextAnswer = true;
         },
         [](Nav& n) { n.layer->SoundNextText(1); return 0; }, "T", 1, -2, 0, {""}, 1, 0, {"next -1 -1"}},
        {"past the end with a page turned that moved the focus: its first row",
         [](Nav& n) {
             n.table(2);
             n.notifiers();
             n.layer->SoundNextText(1);
             n.layer->SoundNextText(1);
             n.notes.clear();
             n.nextAnswer = true;
             // Now the notifier also replaces the rows and sets the focus to -1. The step carries
             // on to "s1" at index 0, and no edge sound is given.
             n.turnPages = true;
         },
         [](Nav& n) { n.layer->SoundNextText(1); return 0; }, "T", 0, -2, 0, {"s1"}, 0, 0,
         {"next -1 -1", "next 0 1"}},
        {"before the start with a page turned that moved the focus: its last row",
         [](Nav& n) {
             n.table(2);
             n.notifiers();
             // On a fresh table this lands on "r1" at index 0. The next step backward is then the
             // one that asks for the previous page.
             n.layer->SoundPreText(1);
             n.notes.clear();
             // The previous answer stays false, which would normally stop the step. Because the
             // focus moved to 2 during the question, it still goes on to "s2".
             n.turnPages = true;
         },
         [](Nav& n) { n.layer->SoundPreText(1); return 0; }, "T", 1, -1, 0, {"s2"}, 0, 0,
         {"prev -1 -1", "prev 1 1"}},
        {"before the start, a script-bound notifier stops",
         [](Nav& n) {
             n.table(2);
             n.notifiers();
             n.layer->SoundPreText(1);
             n.notes.clear();
         },
         [](Nav& n) { n.layer->SoundPreText(1); return 0; }, "T", 0, -2, 0, {""}, 1, 0, {"prev -1 -1"}},
        {"before the start, staying goes on",
         [](Nav& n) {
             n.table(2);
             n.notifiers();
             n.layer->SoundPreText(1);
             n.notes.clear();
             // With true the step continues on the same page: "r1" is repeated with an edge sound
             // and reported as "prev 0 1".
             n.prevAnswer = true;
         },
         [](Nav& n) { n.layer->SoundPreText(1); return 0; }, "T", 0, -2, -1, {"r1"}, 1, 0, {"prev -1 -1", "prev 0 1"}},
        {"turning the page resets the table marks",
         [](Nav& n) {
             n.table(2);
             n.notifiers();
             // Moves the index to 0, so the expected -1 shows that turning the page really reset
             // it.
             n.layer->SoundNextText(1);
             n.layer->GetRegion(1)->pageNextCallback = [&n](int page) {
                 n.notes.push_back("page " + std::to_string(page));
                 return true;
             };
             n.notes.clear();
         },
         [](Nav& n) { n.layer->TurnPageNext(); return 0; }, "T", -1, -2, 0, {""}, 0, 0, {"page -1"}},
        {"ClearTable empties the table-view element",
         [](Nav& n) { n.table(3); n.layer->SoundNextText(1); },
         [](Nav& n) {
             // The element stays and only its rows go: its count is 0 rather than the -1 a missing
             // id would give.
             n.layer->ClearTable(1);
             return n.layer->GetElementCount(n.ids["T"], 1);
         },
         "T", -1, -1, 0, {}, 0, 0},
    };
    for (const NavCase& c : cases) {
        SCOPED_TRACE(c.name);
        Nav n;
        // A new layer and Nav for each case keep ids, marks and notes from leaking into the next
        // one.
        n.layer = GesturesBaseLayer::create();
        c.setup(n);
        speechRecorder().clearCalls();
        audioRecorder().clearCalls();
        const int result = c.op(n);
        EXPECT_EQ(result, c.result);
        // Looked up after the operation, since a list may have been deleted by it. A null list
        // ends the whole test, because the checks below read through the pointer.
        MenuBaseLayer* list = n.list(c.list);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->currentIndex, c.index);
        if (c.endMark != kAny) {
            EXPECT_EQ(list->endMark, c.endMark);
        }
        if (c.startMark != kAny) {
            EXPECT_EQ(list->startMark, c.startMark);
        }
        EXPECT_EQ(spokenTexts(), c.spoken);
        EXPECT_EQ(edgeSoundCount(), c.edges);
        EXPECT_EQ(n.notes, c.notes);
    }
}

TEST_F(NavigationTest, MarkTablePagesFlagsPageStartsAndEnds)
{
    Nav n;
    n.layer = GesturesBaseLayer::create();
    n.table(7);
    // Seven rows in pages of three make 1-3, 4-6 and 7. Row 1 is not flagged as a start nor row 7
    // as an end, so only the inner page borders are marked.
    n.layer->MarkTablePages(3);
    std::vector<int> starts;
    std::vector<int> ends;
    for (int k = 1; k <= 7; ++k) {
        ScreenElement* row = n.list("T")->ChildAt(k - 1);
        if (row->PageStartFlag() == 1)
            starts.push_back(k);
        if (row->PageEndFlag() == 1)
            ends.push_back(k);
    }
    EXPECT_EQ(starts, (std::vector<int>{4, 7}));
    EXPECT_EQ(ends, (std::vector<int>{3, 6}));

    n.layer->MarkTablePages(1);
    // With one row to a page every border is an inner one. Row 1 only ends a page (0x10), row 4
    // both starts and ends one (0x11), and row 7 only starts one (0x01).
    EXPECT_EQ(n.list("T")->ChildAt(0)->pageFlags, 0x10);
    EXPECT_EQ(n.list("T")->ChildAt(3)->pageFlags, 0x11);
    EXPECT_EQ(n.list("T")->ChildAt(6)->pageFlags, 0x01);
}

TEST_F(NavigationTest, MarkTablePagesWithoutTableLogs)
{
    // Must exist before the call, so that the message logged for a layer without a table is
    // captured.
    LogCapture log;
    GesturesBaseLayer::create()->MarkTablePages(3);
    EXPECT_TRUE(log.contains("tableview pointer is not bind"));
}

TEST_F(NavigationTest, SpeechFollowsGestureMode)
{
    Nav n;
    n.layer = GesturesBaseLayer::create();
    n.add("A");
    const std::string settings = ReadFileText("Setting.ini");
    // Two failed reads would compare equal further down, so an empty text has to fail here.
    ASSERT_FALSE(settings.empty());
    n.layer->SetGesturesEnable(false);
    n.layer->SoundNextText(1);
    EXPECT_TRUE(spokenTexts().empty());
    n.layer->SetGesturesEnable(true);
    EXPECT_TRUE(n.layer->GetGesturesEnable());
    EXPECT_EQ(MusicManager::getInstance()->GetFinger(), 1);
    EXPECT_EQ(ReadFileText("Setting.ini"), settings); // the settings file is not written
    // The silent step above may have moved the focus. Going back to -1 makes the next step land on
    // "A" as a normal move.
    n.layer->SetCurrentSound(0, -1, 1);
    n.layer->SoundNextText(1);
    EXPECT_EQ(spokenTexts(), (std::vector<std::string>{"A"}));
}

} // namespace
