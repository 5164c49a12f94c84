// ui::Layout, HBox, VBox and ListView placing children that come, go or
// change while frames are running; LayoutComponent keeping a node between
// its parent's edges.

#include "EngineFixture.h"

#include "engine/ui/UILayout.h"
#include "engine/ui/UILayoutComponent.h"
#include "engine/ui/UIListView.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using cocos2d::Node;
using cocos2d::Size;
using cocos2d::Vec2;
using cocos2d::ui::HBox;
using cocos2d::ui::Layout;
using cocos2d::ui::LayoutComponent;
using cocos2d::ui::LinearLayoutParameter;
using cocos2d::ui::ListView;
using cocos2d::ui::Margin;
using cocos2d::ui::VBox;
using cocos2d::ui::Widget;

class UiLayoutTest : public EngineTest
{
};

Widget* box(const std::string& name, Size size)
{
    Widget* widget = Widget::create();
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(size);
    widget->setName(name);
    return widget;
}

// A container case: what is built before the first frame, what changes at
// frames 3 and 4, and where each named child stands at frame 10 (anchors
// are in the middle, the default of a widget).
struct ContainerCase
{
    const char* name;
    std::function<Layout*()> build;
    std::function<void(Layout*)> atFrame3;
    std::function<void(Layout*)> atFrame4;
    std::map<std::string, Vec2> expected;
};

Widget* childNamed(Layout* container, const std::string& name)
{
    if (auto* list = dynamic_cast<ListView*>(container)) {
        for (Widget* item : list->getItems())
            if (item->getName() == name)
                return item;
        return nullptr;
    }
    return dynamic_cast<Widget*>(container->getChildByName(name));
}

// A 200x300 column (or a 300x100 row) of 50x20 (40x30) children.
std::vector<ContainerCase> containerCases()
{
    const Size cell(50.0f, 20.0f);
    const Size rowCell(40.0f, 30.0f);
    auto column = [cell](Layout* layout) {
        layout->setContentSize(Size(200.0f, 300.0f));
        layout->addChild(box("a", cell));
        layout->addChild(box("b", cell));
        return layout;
    };
    auto addCD = [cell](Layout* layout) {
        layout->addChild(box("c", cell));
        layout->addChild(box("d", cell));
    };
    auto removeB = [](Layout* layout) { layout->removeChild(layout->getChildByName("b")); };
    // A column top down: centres at y 290, 270, 250, x 25 (left gravity).
    const std::map<std::string, Vec2> stacked{{"a", Vec2(25, 290)}, {"c", Vec2(25, 270)}, {"d", Vec2(25, 250)}};

    auto listOf = [cell]() {
        ListView* list = ListView::create();
        list->setContentSize(Size(200.0f, 300.0f));
        list->setItemModel(box("d", cell));
        list->pushBackCustomItem(box("a", cell));
        list->pushBackCustomItem(box("b", cell));
        return static_cast<Layout*>(list);
    };
    auto asList = [](Layout* layout) { return static_cast<ListView*>(layout); };

    return {
        {"VerticalLayout",
         [column] {
             Layout* layout = Layout::create();
             layout->setLayoutType(Layout::Type::VERTICAL);
             return column(layout);
         },
         addCD, removeB, stacked},
        {"VBox", [column] { return column(VBox::create()); }, addCD, removeB, stacked},
        {"HBox",
         [rowCell] {
             HBox* row = HBox::create(Size(300.0f, 100.0f));
             row->addChild(box("a", rowCell));
             row->addChild(box("b", rowCell));
             return static_cast<Layout*>(row);
         },
         [rowCell](Layout* layout) {
             layout->addChild(box("c", rowCell));
             layout->addChild(box("d", rowCell));
         },
         removeB,
         {{"a", Vec2(20, 85)}, {"c", Vec2(60, 85)}, {"d", Vec2(100, 85)}}},
        // A child that grows, and one given a margin, move those after them.
        {"VerticalLayoutResizeAndMargin",
         [column] {
             Layout* layout = Layout::create();
             layout->setLayoutType(Layout::Type::VERTICAL);
             return column(layout);
         },
         [](Layout* layout) { layout->getChildByName("a")->setContentSize(Size(50.0f, 40.0f)); },
         [](Layout* layout) {
             auto* parameter = LinearLayoutParameter::create();
             parameter->setMargin(Margin(0.0f, 10.0f, 0.0f, 0.0f));
             static_cast<Widget*>(layout->getChildByName("b"))->setLayoutParameter(parameter);
         },
         {{"a", Vec2(25, 280)}, {"b", Vec2(25, 240)}}},
        // Items centred across (x 100), stacked from the top.
        {"ListViewInsertPushAndDefault", listOf,
         [asList, cell](Layout* layout) {
             asList(layout)->insertCustomItem(box("c", cell), 0);
             asList(layout)->pushBackDefaultItem();
         },
         [](Layout*) {},
         {{"c", Vec2(100, 290)}, {"a", Vec2(100, 270)}, {"b", Vec2(100, 250)}, {"d", Vec2(100, 230)}}},
        {"ListViewRemoveItem", listOf,
         [asList, cell](Layout* layout) { asList(layout)->pushBackCustomItem(box("c", cell)); },
         [asList](Layout* layout) { asList(layout)->removeItem(0); },
         {{"b", Vec2(100, 290)}, {"c", Vec2(100, 270)}}},
        {"ListViewItemGrows", listOf,
         [](Layout*) {},
         [asList](Layout* layout) { asList(layout)->getItem(0)->setContentSize(Size(50.0f, 60.0f)); },
         {{"a", Vec2(100, 270)}, {"b", Vec2(100, 230)}}},
    };
}

TEST_F(UiLayoutTest, ContainersPlaceChildrenChangedWhileFramesRun)
{
    for (const ContainerCase& c : containerCases()) {
        SCOPED_TRACE(c.name);
        Layout* container = c.build();
        scene->addChild(container);
        frames(2);
        c.atFrame3(container);
        frame();
        c.atFrame4(container);
        frames(6);
        for (const auto& [name, where] : c.expected) {
            Widget* child = childNamed(container, name);
            ASSERT_NE(child, nullptr) << name;
            EXPECT_EQ(child->getPosition(), where) << name << " at (" << child->getPosition().x << ", "
                                                   << child->getPosition().y << ")";
        }
        EXPECT_FALSE(container->isLayoutDirty()) << "a settled container stays settled";
        container->removeFromParent();
    }
}

// A layout whose children have not changed keeps its children where a
// script put them after it was laid out.
TEST_F(UiLayoutTest, SettledLayoutLeavesMovedChildrenAlone)
{
    Layout* layout = VBox::create(Size(200.0f, 300.0f));
    Widget* child = box("a", Size(50.0f, 20.0f));
    layout->addChild(child);
    scene->addChild(layout);
    frames(2);
    child->setPosition(Vec2(70.0f, 70.0f));
    frames(2);
    EXPECT_EQ(child->getPosition(), Vec2(70.0f, 70.0f));
    EXPECT_FALSE(layout->isLayoutDirty());
}

// A 50x50 node recorded at 100 (a quarter of a 400-wide parent) with
// margins 10 before and 30 after, laid out again in a parent of 800: the
// span it covers along that axis, for each edge, stretch and anchor.
struct EdgeCase
{
    int edge; // 1 the near edge (left, bottom), 2 the far one, 3 the centre
    bool stretch;
    float lowAt; // the span's ends for anchor 0; other anchors keep them
    float highAt; // except the centre without stretch, which keeps its anchor point at 200
};

TEST_F(UiLayoutTest, LayoutComponentKeepsEdgesMarginsAndFractions)
{
    const EdgeCase cases[] = {
        {1, false, 10, 60},  {2, false, 720, 770}, {3, false, 200, 250},
        {1, true, 10, 770}, {2, true, 10, 770},    {3, true, 10, 770},
    };
    for (const bool vertical : {false, true}) {
        for (const EdgeCase& c : cases) {
            for (const float anchor : {0.0f, 0.5f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << (vertical ? "vertical" : "horizontal") << " edge " << c.edge
                                                << " stretch " << c.stretch << " anchor " << anchor);
                Node* parent = Node::create();
                parent->setContentSize(Size(400.0f, 400.0f));
                Node* node = Node::create();
                node->setContentSize(Size(50.0f, 50.0f));
                node->setAnchorPoint(Vec2(anchor, anchor));
                parent->addChild(node);
                LayoutComponent* component = LayoutComponent::bindLayoutComponent(node);
                ASSERT_NE(component, nullptr);
                component->setPosition(Vec2(100.0f, 100.0f));
                if (vertical) {
                    component->setBottomMargin(10.0f);
                    component->setTopMargin(30.0f);
                    component->setVerticalEdge(static_cast<LayoutComponent::VerticalEdge>(c.edge));
                    component->setStretchHeightEnabled(c.stretch);
                } else {
                    component->setLeftMargin(10.0f);
                    component->setRightMargin(30.0f);
                    component->setHorizontalEdge(static_cast<LayoutComponent::HorizontalEdge>(c.edge));
                    component->setStretchWidthEnabled(c.stretch);
                }
                parent->setContentSize(Size(800.0f, 800.0f));
                component->refreshLayout();

                const float position = vertical ? node->getPosition().y : node->getPosition().x;
                const float length = vertical ? node->getContentSize().height : node->getContentSize().width;
                const float low = position - anchor * length;
                float expectedLow = c.lowAt;
                if (c.edge == 3 && !c.stretch)
                    expectedLow = 200.0f - anchor * 50.0f;
                EXPECT_FLOAT_EQ(low, expectedLow);
                EXPECT_FLOAT_EQ(low + length, expectedLow + (c.highAt - c.lowAt));
                // The other axis stays where it was.
                EXPECT_FLOAT_EQ(vertical ? node->getPosition().x : node->getPosition().y, 100.0f);
            }
        }
    }
}

} // namespace
