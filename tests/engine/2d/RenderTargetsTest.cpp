// Render textures, clipping nodes and progress timers: what reaches the
// pixels on the EGL fixture, and the state they keep without GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/extension/ScrollView.h"
#include "engine/ui/UILayout.h"

#include "support/GLFixture.h"
#include "support/LogCapture.h"
#include "support/PixelColors.h"
#include "support/TempDir.h"

using namespace cocos2d;
using namespace pixel_colors;

namespace {


DrawNode* solidRect(const Rect& rect, const Color4F& color)
{
    DrawNode* node = DrawNode::create();
    node->drawSolidRect(rect.origin, Vec2(rect.getMaxX(), rect.getMaxY()), color);
    return node;
}

struct ImageDeleter
{
    void operator()(Image* image) const { image->release(); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

Color4B imagePixel(const Image* image, int x, int yFromTop)
{
    const unsigned char* p = image->getData() + (static_cast<size_t>(yFromTop) * image->getWidth() + x) * 4;
    return Color4B(p[0], p[1], p[2], p[3]);
}

} // namespace

// --- RenderTexture ---------------------------------------------------------------------------------

using RenderTexturePixelTest = GLTest;

TEST_F(RenderTexturePixelTest, DrawnNodesComeBackThroughNewImageAndItsSprite)
{
    RenderTexture* rt = RenderTexture::create(16, 8);
    ASSERT_NE(rt, nullptr);
    scene->addChild(rt); // kept alive past the frame
    rt->setVisible(false);
    DrawNode* left = solidRect(Rect(0, 0, 8, 8), Color4F(1, 0, 0, 1));
    DrawNode* bottomRight = solidRect(Rect(8, 0, 8, 4), Color4F(0, 0, 1, 1));
    rt->beginWithClear(0, 1, 0, 1);
    left->visit();
    bottomRight->visit();
    rt->end();
    frame();

    ImagePtr image(rt->newImage());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->getWidth(), 16);
    ASSERT_EQ(image->getHeight(), 8);
    EXPECT_TRUE(colorNear(kRed, imagePixel(image.get(), 2, 2)));
    EXPECT_TRUE(colorNear(kGreen, imagePixel(image.get(), 12, 1)));   // top right: the clear colour
    EXPECT_TRUE(colorNear(kBlue, imagePixel(image.get(), 12, 6)));    // bottom right
    ImagePtr unflipped(rt->newImage(false));
    EXPECT_TRUE(colorNear(kBlue, imagePixel(unflipped.get(), 12, 1)));

    // Its sprite shows the texture upright, centred on the node.
    rt->setPosition(Vec2(32, 24));
    rt->setVisible(true);
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(26, 22)));
    EXPECT_TRUE(colorNear(kGreen, pixel(38, 26)));
    EXPECT_TRUE(colorNear(kBlue, pixel(38, 21)));
    EXPECT_TRUE(colorNear(kBlack, pixel(32, 30)));
    // The screen was drawn into, not the texture, after end().
    EXPECT_TRUE(colorNear(kBlack, pixel(2, 2)));
}

TEST_F(RenderTexturePixelTest, AutoDrawRendersChildrenIntoTheTextureEachFrame)
{
    RenderTexture* rt = RenderTexture::create(8, 8);
    rt->setAutoDraw(true);
    rt->setClearFlags(GL_COLOR_BUFFER_BIT);
    rt->setClearColor(Color4F(0, 0, 1, 1));
    rt->addChild(solidRect(Rect(0, 0, 4, 8), Color4F(1, 0, 0, 1)));
    rt->setPosition(Vec2(4, 4));
    scene->addChild(rt);
    frame();
    // Children draw with the node's own transform: the red half lands at
    // texture x 4..8, and the sprite centred on (4, 4) shows it at screen x 4..8.
    EXPECT_TRUE(colorNear(kRed, pixel(6, 4)));
    EXPECT_TRUE(colorNear(kBlue, pixel(1, 4)));
    EXPECT_TRUE(colorNear(kBlack, pixel(20, 20)));
}

TEST_F(RenderTexturePixelTest, AClipAroundTheNodeCutsItsSpriteButNotTheTexturesPixels)
{
    ClippingRectangleNode* clip = ClippingRectangleNode::create(Rect(0, 0, 10, 10));
    RenderTexture* rt = RenderTexture::create(16, 8);
    rt->setAutoDraw(true);
    rt->setClearFlags(GL_COLOR_BUFFER_BIT);
    rt->setClearColor(Color4F(0, 0, 1, 1));
    rt->addChild(solidRect(Rect(-8, -4, 16, 8), Color4F(1, 0, 0, 1))); // the whole texture
    rt->setPosition(Vec2(8, 4));
    clip->addChild(rt);
    // Drawn after the texture, inside the clip: the clip's box holds again.
    clip->addChild(solidRect(Rect(0, 8, 30, 2), Color4F(0, 1, 0, 1)));
    scene->addChild(clip);
    frame();

    ImagePtr image(rt->newImage());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(colorNear(kRed, imagePixel(image.get(), 2, 1)));
    EXPECT_TRUE(colorNear(kRed, imagePixel(image.get(), 13, 1))); // past the clip's 10 points
    EXPECT_TRUE(colorNear(kRed, pixel(5, 4)));
    EXPECT_TRUE(colorNear(kBlack, pixel(13, 4)));
    EXPECT_TRUE(colorNear(kGreen, pixel(5, 9)));
    EXPECT_TRUE(colorNear(kBlack, pixel(20, 9)));
}

TEST_F(RenderTexturePixelTest, SaveToFileWritesAPngThatReadsBack)
{
    TempDir dir;
    FileUtils::getInstance()->setWritablePath(dir.path() + "/");
    RenderTexture* rt = RenderTexture::create(8, 4);
    ASSERT_NE(rt, nullptr);
    scene->addChild(rt); // kept alive past the frames: the refused saves come after one
    rt->setVisible(false);
    rt->beginWithClear(1, 0, 0, 1);
    solidRect(Rect(4, 0, 4, 4), Color4F(0, 0, 1, 1))->visit();
    rt->end();
    int calls = 0;
    std::string saved;
    ASSERT_TRUE(rt->saveToFile("shot.png", true, [&](RenderTexture*, const std::string& path) {
        ++calls;
        saved = path;
    }));
    frame();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(saved, dir.file("shot.png"));
    Image read;
    ASSERT_TRUE(read.initWithImageFile(saved));
    EXPECT_EQ(read.getWidth(), 8);
    EXPECT_EQ(read.getHeight(), 4);
    EXPECT_TRUE(colorNear(kRed, imagePixel(&read, 1, 1)));
    EXPECT_TRUE(colorNear(kBlue, imagePixel(&read, 6, 2)));

    // Names that climb out of the writable path or have another extension are refused, said through the callback.
    for (const char* refused : {"../escape.png", "sub/../../escape.png", "shot.bmp", "noextension"}) {
        saved = "unset";
        EXPECT_FALSE(rt->saveToFile(refused, true, [&](RenderTexture*, const std::string& path) { saved = path; }))
            << refused;
        EXPECT_EQ(saved, "") << refused;
    }
    frame();
    EXPECT_FALSE(FileUtils::getInstance()->isFileExist(dir.path() + "/../escape.png"));
}

TEST_F(RenderTexturePixelTest, ASaveOutlivesTheLastHolderOfItsTexture)
{
    TempDir dir;
    FileUtils::getInstance()->setWritablePath(dir.path() + "/");
    auto* rt = new RenderTexture();
    ASSERT_TRUE(rt->initWithWidthAndHeight(8, 4, Texture2D::PixelFormat::RGBA8888));
    rt->beginWithClear(1, 0, 0, 1);
    rt->end();
    int calls = 0;
    std::string saved;
    ASSERT_TRUE(rt->saveToFile("kept.png", true, [&](RenderTexture*, const std::string& path) {
        ++calls;
        saved = path;
    }));
    rt->release(); // as a script removing it right after asking for the save
    frame();
    frame();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(saved, dir.file("kept.png"));
    Image read;
    ASSERT_TRUE(read.initWithImageFile(saved));
    EXPECT_TRUE(colorNear(kRed, imagePixel(&read, 1, 1)));
}

// A scissor box a script sets in points while a render texture draws is in
// the texture's own points: here one point is two of its pixels.
TEST_F(RenderTexturePixelTest, AScissorSetInPointsWhileDrawingIntoATextureIsInItsOwnPoints)
{
    struct Case
    {
        const char* name;
        bool halfSize; // the texture shows 16 x 12 points over its 32 x 24 pixels
        int inside[2], outside[2];
    } cases[] = {
        {"own size", false, {3, 3}, {7, 7}},
        {"two pixels a point", true, {6, 6}, {13, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderTexture* rt = RenderTexture::create(32, 24);
        ASSERT_NE(rt, nullptr);
        scene->addChild(rt);
        rt->setVisible(false);
        if (c.halfSize)
            rt->setVirtualViewport(Vec2::ZERO, Rect(0, 0, 16, 12), Rect(0, 0, 32, 24));
        DrawNode* fill = solidRect(Rect(0, 0, 32, 24), Color4F(1, 0, 0, 1));
        CustomCommand scissorOn, scissorOff;
        scissorOn.init(0);
        scissorOn.func = [this] {
            GL::device().enable(Capability::ScissorTest);
            view->setScissorInPoints(2, 2, 4, 4);
        };
        scissorOff.init(0);
        scissorOff.func = [] { GL::device().disable(Capability::ScissorTest); };
        rt->beginWithClear(0, 0, 0, 1);
        director->getRenderer()->addCommand(&scissorOn);
        fill->visit();
        director->getRenderer()->addCommand(&scissorOff);
        rt->end();
        frame();
        ImagePtr image(rt->newImage(false));
        ASSERT_NE(image, nullptr);
        // Rows bottom first, unflipped.
        EXPECT_TRUE(colorNear(kRed, imagePixel(image.get(), c.inside[0], c.inside[1])));
        EXPECT_TRUE(colorNear(kBlack, imagePixel(image.get(), c.outside[0], c.outside[1])));
        EXPECT_TRUE(colorNear(kBlack, imagePixel(image.get(), 1, 1)));
        rt->removeFromParent();
    }
}

// A scissor set in points on the screen holds the pixels whose centres lie
// in it, as every clip does, whatever fractions its origin and size have.
TEST_F(RenderTexturePixelTest, AScissorSetInPointsOnTheScreenHoldsThePixelsWhoseCentresItHolds)
{
    struct Case
    {
        const char* name;
        float from, size;
        int first, last; // the columns and rows drawn
    } cases[] = {
        {"whole", 2, 4, 2, 5},
        {"far edge past a centre", 2.4f, 3.2f, 2, 5},
        {"near edge past a centre", 1.6f, 2.0f, 2, 3},
        {"both on centres", 1.5f, 3.0f, 1, 3},
        {"narrower than a pixel, over a centre", 3.3f, 0.4f, 3, 3},
        {"narrower than a pixel, between centres", 3.6f, 0.6f, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        scene->addChild(solidRect(Rect(0, 0, kWidth, kHeight), Color4F(1, 0, 0, 1)));
        CustomCommand scissorOn, scissorOff;
        scissorOn.init(-1);
        scissorOn.func = [this, &c] {
            GL::device().enable(Capability::ScissorTest);
            view->setScissorInPoints(c.from, c.from, c.size, c.size);
        };
        scissorOff.init(1);
        scissorOff.func = [] { GL::device().disable(Capability::ScissorTest); };
        director->getRenderer()->addCommand(&scissorOn);
        director->getRenderer()->addCommand(&scissorOff);
        frame();
        for (int at = 0; at < 8; ++at) {
            const bool drawn = at >= c.first && at <= c.last;
            EXPECT_TRUE(colorNear(drawn ? kRed : kBlack, pixel(at, at))) << "pixel " << at;
            EXPECT_TRUE(colorNear(drawn ? kRed : kBlack, pixel(at, c.first))) << "column " << at;
        }
    }
}

TEST(RenderTextureState, KeepsSizesAndSpriteWithoutGL)
{
    RenderTexture* rt = new RenderTexture();
    ASSERT_TRUE(rt->initWithWidthAndHeight(20, 10, Texture2D::PixelFormat::RGBA8888));
    EXPECT_EQ(rt->getContentSize(), Size(20, 10));
    ASSERT_NE(rt->getSprite(), nullptr);
    EXPECT_EQ(rt->getSprite()->getContentSize(), Size(20, 10));
    EXPECT_TRUE(rt->getSprite()->isFlippedY());
    EXPECT_EQ(rt->getClearDepth(), 1.0f);
    EXPECT_FALSE(rt->isAutoDraw());
    EXPECT_FALSE(rt->initWithWidthAndHeight(0, 10, Texture2D::PixelFormat::RGBA8888));
    rt->release();
}

// --- ClippingNode -----------------------------------------------------------------------------------

using ClippingNodePixelTest = GLTest;

TEST_F(ClippingNodePixelTest, StencilCircleKeepsInsideAndCutsOutsideOrTheReverse)
{
    for (bool inverted : {false, true}) {
        scene->removeAllChildren();
        DrawNode* circle = DrawNode::create();
        circle->drawSolidCircle(Vec2(32, 24), 10, 0, 64, Color4F(1, 1, 1, 1));
        ClippingNode* clip = ClippingNode::create(circle);
        clip->setInverted(inverted);
        clip->addChild(solidRect(Rect(0, 0, 64, 48), Color4F(1, 0, 0, 1)));
        scene->addChild(clip);
        frame();
        const Color4B inside = inverted ? kBlack : kRed, outside = inverted ? kRed : kBlack;
        EXPECT_TRUE(colorNear(inside, pixel(32, 24))) << inverted;
        EXPECT_TRUE(colorNear(inside, pixel(38, 24))) << inverted;
        EXPECT_TRUE(colorNear(outside, pixel(32, 38))) << inverted;
        EXPECT_TRUE(colorNear(outside, pixel(2, 2))) << inverted;
    }
}

TEST_F(ClippingNodePixelTest, NestedClippingShowsOnlyTheIntersection)
{
    ClippingNode* outer = ClippingNode::create(solidRect(Rect(0, 0, 40, 48), Color4F(1, 1, 1, 1)));
    ClippingNode* inner = ClippingNode::create(solidRect(Rect(24, 0, 40, 48), Color4F(1, 1, 1, 1)));
    inner->addChild(solidRect(Rect(0, 0, 64, 48), Color4F(0, 1, 0, 1)));
    outer->addChild(inner);
    scene->addChild(outer);
    // Drawn after the clipping nodes: no clipping left behind.
    scene->addChild(solidRect(Rect(0, 44, 64, 4), Color4F(0, 0, 1, 1)));
    frame();
    EXPECT_TRUE(colorNear(kGreen, pixel(32, 20)));
    EXPECT_TRUE(colorNear(kBlack, pixel(10, 20)));
    EXPECT_TRUE(colorNear(kBlack, pixel(50, 20)));
    EXPECT_TRUE(colorNear(kBlue, pixel(2, 46)));
    EXPECT_TRUE(colorNear(kBlue, pixel(60, 46)));
    EXPECT_EQ(ClippingNode::getStencilLayer(), 0);
}

TEST_F(ClippingNodePixelTest, AlphaThresholdCutsWhereTheStencilSpriteIsTransparent)
{
    // Left half opaque, right half transparent.
    const Color4B opaque(255, 255, 255, 255), clear(0, 0, 0, 0);
    Texture2D* texture = makeTexture({opaque, clear, opaque, clear}, 2, 2);
    Sprite* stencil = Sprite::createWithTexture(texture);
    stencil->setScale(16);
    stencil->setPosition(Vec2(32, 24));
    ClippingNode* clip = ClippingNode::create(stencil);
    clip->setAlphaThreshold(0.5f);
    clip->addChild(solidRect(Rect(0, 0, 64, 48), Color4F(1, 0, 0, 1)));
    scene->addChild(clip);
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(28, 24)));
    EXPECT_TRUE(colorNear(kBlack, pixel(36, 24)));
    EXPECT_TRUE(colorNear(kBlack, pixel(2, 2)));
}

TEST_F(ClippingNodePixelTest, ClippingRectangleNodeScissorsItsChildren)
{
    ClippingRectangleNode* clip = ClippingRectangleNode::create(Rect(0, 0, 10, 10));
    clip->setPosition(Vec2(20, 20));
    DrawNode* big = solidRect(Rect(-20, -20, 64, 48), Color4F(0, 0, 1, 1));
    clip->addChild(big);
    scene->addChild(clip);
    scene->addChild(solidRect(Rect(0, 0, 4, 4), Color4F(1, 0, 0, 1)));
    frame();
    EXPECT_TRUE(colorNear(kBlue, pixel(25, 25)));
    EXPECT_TRUE(colorNear(kBlack, pixel(35, 25)));
    EXPECT_TRUE(colorNear(kBlack, pixel(15, 15)));
    EXPECT_TRUE(colorNear(kRed, pixel(2, 2))); // drawn after: not scissored
    clip->setClippingEnabled(false);
    frame();
    EXPECT_TRUE(colorNear(kBlue, pixel(35, 25)));
}

// The cameras that draw a clipping node's content draw its mask too, also
// a stencil set after the mask.
TEST_F(ClippingNodePixelTest, AUserCameraMaskReachesTheStencil)
{
    for (bool stencilSetAfterTheMask : {false, true}) {
        SCOPED_TRACE(stencilSetAfterTheMask ? "stencil set after the mask" : "stencil set first");
        scene->removeAllChildren();
        Camera* camera = Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
        camera->setCameraFlag(CameraFlag::USER1);
        camera->setPosition(Vec2(-8, -4));
        scene->addChild(camera);
        DrawNode* stencil = solidRect(Rect(10, 10, 20, 10), Color4F(1, 1, 1, 1));
        ClippingNode* clip = ClippingNode::create(stencilSetAfterTheMask ? nullptr : stencil);
        clip->addChild(solidRect(Rect(0, 0, 64, 48), Color4F(0, 1, 0, 1)));
        scene->addChild(clip);
        clip->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
        if (stencilSetAfterTheMask)
            clip->setStencil(stencil);
        frame();
        // The camera moved left and down: the masked box shows 8 right and 4 up.
        EXPECT_TRUE(colorNear(kGreen, pixel(19, 15)));
        EXPECT_TRUE(colorNear(kGreen, pixel(37, 23)));
        EXPECT_TRUE(colorNear(kBlack, pixel(15, 15)));
        EXPECT_TRUE(colorNear(kBlack, pixel(40, 15)));
        EXPECT_TRUE(colorNear(kBlack, pixel(20, 30)));
    }
}

// A render texture made without a stencil buffer cannot mask: the clipping
// node says so once, draws its children whole and never paints its stencil.
TEST_F(ClippingNodePixelTest, WithoutAStencilBufferTheChildrenDrawWholeTheStencilUnpaintedWithOneLine)
{
    LogCapture log;
    RenderTexture* rt = RenderTexture::create(kWidth, kHeight);
    ASSERT_NE(rt, nullptr);
    rt->setVisible(false);
    scene->addChild(rt);
    ClippingNode* clip = ClippingNode::create(solidRect(Rect(0, 0, 64, 48), Color4F(1, 1, 1, 1)));
    clip->addChild(solidRect(Rect(0, 0, 20, 48), Color4F(1, 0, 0, 1)));
    clip->retain();
    for (int i = 0; i < 2; ++i) {
        rt->beginWithClear(0, 0, 0, 1);
        static_cast<Node*>(clip)->visit();
        rt->end();
        frame();
    }
    ImagePtr image(rt->newImage());
    clip->release();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(colorNear(kRed, imagePixel(image.get(), 10, 24)));
    EXPECT_TRUE(colorNear(kBlack, imagePixel(image.get(), 40, 24))) << "the stencil was painted";
    int lines = 0;
    for (const std::string& line : log.lines())
        lines += line.find("no stencil buffer") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

// --- every clip kind against a filled rectangle ---------------------------------------------------

namespace {

enum class ClipKind
{
    ScrollView,
    Layout,
    RectangleNode,
    Stencil
};

struct KindName
{
    ClipKind kind;
    const char* name;
};
const KindName kClipKinds[] = {{ClipKind::ScrollView, "scroll view"},
                               {ClipKind::Layout, "clipping layout"},
                               {ClipKind::RectangleNode, "clipping rectangle node"},
                               {ClipKind::Stencil, "stencil clipping node"}};

// Green content reaching 200 points past a clip's origin on every side.
LayerColor* spillingContent()
{
    LayerColor* content = LayerColor::create(Color4B(0, 255, 0, 255), 400, 400);
    content->setPosition(Vec2(-200, -200));
    return content;
}

// A clip of `kind` keeping `size` at its origin, over content that spills
// past it, or with nothing in it yet.
Node* clipOf(ClipKind kind, const Size& size, bool withContent = true)
{
    switch (kind) {
    case ClipKind::ScrollView: {
        if (!withContent)
            return extension::ScrollView::create(size, Layer::create());
        auto* view = extension::ScrollView::create(size, LayerColor::create(Color4B(0, 255, 0, 255), 400, 400));
        view->setContentOffset(Vec2(-200, -200));
        return view;
    }
    case ClipKind::Layout: {
        ui::Layout* layout = ui::Layout::create();
        layout->setAnchorPoint(Vec2::ZERO);
        layout->setContentSize(size);
        layout->setClippingEnabled(true);
        if (withContent)
            layout->addChild(spillingContent());
        return layout;
    }
    case ClipKind::RectangleNode: {
        ClippingRectangleNode* node = ClippingRectangleNode::create(Rect(Vec2::ZERO, size));
        if (withContent)
            node->addChild(spillingContent());
        return node;
    }
    case ClipKind::Stencil:
        break;
    }
    ClippingNode* node = ClippingNode::create(solidRect(Rect(Vec2::ZERO, size), Color4F(1, 1, 1, 1)));
    if (withContent)
        node->addChild(spillingContent());
    return node;
}

// What a filled rectangle covers: a green layer.
LayerColor* filled(const Rect& rect)
{
    LayerColor* layer = LayerColor::create(Color4B(0, 255, 0, 255), rect.size.width, rect.size.height);
    layer->setPosition(rect.origin);
    return layer;
}

// A node placed at `at`, turned by `degrees` about it, holding `child`.
Node* placed(Node* child, const Vec2& at, float degrees = 0)
{
    Node* holder = Node::create();
    holder->setPosition(at);
    holder->setRotation(degrees);
    holder->addChild(child);
    return holder;
}

// The upright box around `rect` of a node placed at `at`, turned by `degrees`.
Rect uprightBox(const Rect& rect, const Vec2& at, float degrees)
{
    Node* holder = placed(Node::create(), at, degrees);
    const Mat4& toParent = holder->getNodeToParentTransform();
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (float x : {rect.getMinX(), rect.getMaxX()})
        for (float y : {rect.getMinY(), rect.getMaxY()}) {
            Vec3 corner(x, y, 0);
            toParent.transformPoint(&corner);
            minX = first ? corner.x : std::min(minX, corner.x);
            maxX = first ? corner.x : std::max(maxX, corner.x);
            minY = first ? corner.y : std::min(minY, corner.y);
            maxY = first ? corner.y : std::max(maxY, corner.y);
            first = false;
        }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// Which pixels of a picture (rows bottom first) are green.
using Lit = std::vector<bool>;

::testing::AssertionResult sameLit(const Lit& expected, const Lit& actual, int width)
{
    int missing = 0, extra = 0, filledCount = 0;
    std::string first;
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        filledCount += expected[i];
        if (expected[i] == actual[i])
            continue;
        (expected[i] ? missing : extra)++;
        if (first.empty())
            first = " first at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
    }
    if (filledCount == 0)
        return ::testing::AssertionFailure() << "the filled rectangle covers no pixel";
    if (missing || extra || expected.size() != actual.size())
        return ::testing::AssertionFailure() << missing << " of " << filledCount << " pixels missing, " << extra
                                             << " past the rectangle," << first;
    return ::testing::AssertionSuccess();
}

class ExactClipPixelTest : public GLTest
{
protected:
    enum class Target
    {
        Screen,
        Texture,     // a render texture with a stencil buffer, drawn in one frame
        ZoomedCamera // a user camera showing 32 x 24 points over the 64 x 48 pixels
    };

    // The green pixels of `node` drawn alone on `target`.
    Lit drawnOn(Target target, Node* node)
    {
        scene->removeAllChildren();
        if (target == Target::Texture) {
            RenderTexture* rt = texture();
            rt->beginWithClear(0, 0, 0, 1, 1, 0);
            node->visit();
            rt->end();
            frame();
            return textureLit(rt);
        }
        scene->addChild(node);
        if (target == Target::ZoomedCamera) {
            Camera* camera = Camera::createOrthographic(kWidth / 2.0f, kHeight / 2.0f, -1024, 1024);
            camera->setCameraFlag(CameraFlag::USER1);
            scene->addChild(camera);
            node->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
        }
        frame();
        return screenLit();
    }

    Lit screenLit()
    {
        std::vector<unsigned char> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_TRUE(view->readPixels(0, 0, kWidth, kHeight, rgba.data()));
        return green(rgba.data());
    }

    Lit textureLit(RenderTexture* rt)
    {
        ImagePtr image(rt->newImage(false));
        if (!image) {
            ADD_FAILURE() << "no pixels from the render texture";
            return Lit();
        }
        return green(image->getData());
    }

    static Lit green(const unsigned char* rgba)
    {
        Lit lit(static_cast<size_t>(kWidth) * kHeight);
        for (size_t i = 0; i < lit.size(); ++i)
            lit[i] = rgba[i * 4] < 60 && rgba[i * 4 + 1] > 200 && rgba[i * 4 + 2] < 60;
        return lit;
    }

    // One render texture of the frame's size for all cases, hidden in the scene.
    RenderTexture* texture()
    {
        if (!_texture) {
            _texture = RenderTexture::create(kWidth, kHeight, Texture2D::PixelFormat::RGBA8888,
                                             RenderbufferFormat::DEPTH24_STENCIL8);
            _texture->retain();
        }
        return _texture;
    }

    void TearDown() override
    {
        if (_texture)
            _texture->release();
        GLTest::TearDown();
    }

    RenderTexture* _texture = nullptr;
};

struct TargetName
{
    int target;
    const char* name;
};

} // namespace

// Every clip kind keeps exactly the pixels a filled rectangle at its place
// covers: edges on whole points, on pixel centres and between, turned, on
// the screen, in a render texture and under a zoomed camera. A turned
// scissor clip keeps the upright box around its rectangle.
TEST_F(ExactClipPixelTest, EveryClipKindKeepsWhatAFilledRectangleCovers)
{
    struct Placement
    {
        const char* name;
        Vec2 at;
        float degrees;
        Size size;
    } placements[] = {
        {"whole points", Vec2(10, 12), 0, Size(30, 20)},
        {"pixel centres", Vec2(10.5f, 12.5f), 0, Size(30, 20)},
        {"fractional", Vec2(10.3f, 12.7f), 0, Size(30.4f, 20.2f)},
        // Pixel centres under the zoomed camera.
        {"quarter points", Vec2(5.25f, 6.25f), 0, Size(20.5f, 14.75f)},
        {"turned a quarter on centres", Vec2(20.5f, 40.5f), 90, Size(30, 20)},
        {"turned 30 degrees", Vec2(30.3f, 10.6f), -30, Size(24.4f, 14.2f)},
    };
    const TargetName targets[] = {{static_cast<int>(Target::Screen), "screen"},
                                  {static_cast<int>(Target::Texture), "render texture"},
                                  {static_cast<int>(Target::ZoomedCamera), "zoomed camera"}};
    for (const TargetName& target : targets) {
        const auto on = static_cast<Target>(target.target);
        for (const Placement& p : placements) {
            const Rect rect(Vec2::ZERO, p.size);
            const Lit turnedRectangle = drawnOn(on, placed(filled(rect), p.at, p.degrees));
            const Lit uprightAround = drawnOn(on, filled(uprightBox(rect, p.at, p.degrees)));
            for (const KindName& kind : kClipKinds) {
                SCOPED_TRACE(std::string(target.name) + ", " + p.name + ", " + kind.name);
                const Lit clipped = drawnOn(on, placed(clipOf(kind.kind, p.size), p.at, p.degrees));
                // A stencil masks by the turned rectangle itself.
                EXPECT_TRUE(sameLit(kind.kind == ClipKind::Stencil ? turnedRectangle : uprightAround, clipped, kWidth));
            }
        }
    }
}

// A clip inside another keeps what both rectangles cover, each exactly.
TEST_F(ExactClipPixelTest, ANestedClipKeepsWhatBothRectanglesCover)
{
    for (const KindName& outerKind : kClipKinds) {
        for (const KindName& innerKind : kClipKinds) {
            SCOPED_TRACE(std::string(innerKind.name) + " in a " + outerKind.name);
            // The outer keeps 10.5 .. 40.5 x 12.5 .. 32.5, the inner 25.5 .. 55.5 x 17.5 .. 37.5.
            Node* outer = clipOf(outerKind.kind, Size(30, 20), false);
            // Within a scroll view a child goes into its container, at the view's origin.
            outer->addChild(placed(clipOf(innerKind.kind, Size(30, 20)), Vec2(15, 5)));
            const Lit clipped = drawnOn(Target::Screen, placed(outer, Vec2(10.5f, 12.5f)));
            const Lit both = drawnOn(Target::Screen, filled(Rect(25.5f, 17.5f, 15, 15)));
            EXPECT_TRUE(sameLit(both, clipped, kWidth));
        }
    }
}

// A clip drawn twice in one frame, into a render texture at one place and
// on the screen at another, clips each copy at its own place.
TEST_F(ExactClipPixelTest, AClipDrawnTwiceInAFrameClipsEachCopyInItsOwnPlace)
{
    const Rect intoTexture(8.5f, 26.5f, 30, 14), onScreen(20.5f, 4.5f, 30, 14);
    const Lit textureWanted = drawnOn(Target::Texture, filled(intoTexture));
    const Lit screenWanted = drawnOn(Target::Screen, filled(onScreen));
    for (const KindName& kind : kClipKinds) {
        // Every node's drawing keeps its last visit's transform: a stencil is drawn at the later place both times.
        if (kind.kind == ClipKind::Stencil)
            continue;
        SCOPED_TRACE(kind.name);
        scene->removeAllChildren();
        Node* holder = placed(clipOf(kind.kind, intoTexture.size), intoTexture.origin);
        RenderTexture* rt = texture();
        rt->beginWithClear(0, 0, 0, 1, 1, 0);
        holder->visit();
        rt->end();
        holder->setPosition(onScreen.origin);
        scene->addChild(holder);
        frame();
        EXPECT_TRUE(sameLit(textureWanted, textureLit(rt), kWidth)) << "in the render texture";
        EXPECT_TRUE(sameLit(screenWanted, screenLit(), kWidth)) << "on the screen";
    }
}

// The stencil buffer's 8 bits hold 8 nested stencil clips exactly; a ninth
// inside them draws nothing (rather than content it should hide), and says
// so once.
TEST_F(ExactClipPixelTest, StencilClipsNestExactlyToTheBufferDepthAndADeeperOneDrawsNothingWithOneLine)
{
    ASSERT_EQ(GL::device().stencilBits(), 8);
    for (int depth : {7, 8, 9}) {
        SCOPED_TRACE(depth);
        LogCapture log;
        // Each one 2 points narrower on the left than the one around it.
        Node* outermost = nullptr;
        Node* innermost = nullptr;
        for (int level = 0; level < depth; ++level) {
            ClippingNode* clip =
                ClippingNode::create(solidRect(Rect(2.0f * level, 0, 64 - 2.0f * level, 48), Color4F(1, 1, 1, 1)));
            if (innermost)
                innermost->addChild(clip);
            else
                outermost = clip;
            innermost = clip;
        }
        innermost->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 64, 48));
        const Lit clipped = drawnOn(Target::Screen, outermost);
        frame(); // a second frame: still one line
        const Lit drawnTwice = screenLit();
        if (depth <= 8) {
            const Lit wanted = drawnOn(Target::Screen, filled(Rect(2.0f * (depth - 1), 0, 64, 48)));
            EXPECT_TRUE(sameLit(wanted, clipped, kWidth));
            EXPECT_TRUE(sameLit(wanted, drawnTwice, kWidth));
        } else {
            EXPECT_EQ(std::count(clipped.begin(), clipped.end(), true), 0) << "content drawn past 8 stencil layers";
            EXPECT_EQ(std::count(drawnTwice.begin(), drawnTwice.end(), true), 0);
        }
        int lines = 0;
        for (const std::string& line : log.lines())
            lines += line.find("where the stencil buffer holds 8") != std::string::npos;
        EXPECT_EQ(lines, depth > 8 ? 1 : 0);
        EXPECT_EQ(ClippingNode::getStencilLayer(), 0);
    }
}

// --- ProgressTimer ------------------------------------------------------------------------------------

class ProgressTimerPixelTest : public GLTest
{
protected:
    // A white 32 x 32 timer centred in the frame.
    ProgressTimer* whiteTimer()
    {
        Sprite* sprite = Sprite::createWithTexture(makeSolidTexture(kWhite));
        sprite->setScale(1);
        sprite->setTextureRect(Rect(0, 0, 2, 2));
        ProgressTimer* timer = ProgressTimer::create(sprite);
        timer->setScale(16);
        timer->setPosition(Vec2(32, 24));
        scene->addChild(timer);
        return timer;
    }
};

TEST_F(ProgressTimerPixelTest, RadialAtAQuarterFillsTheTopRightQuadrant)
{
    ProgressTimer* timer = whiteTimer();
    timer->setPercentage(25);
    frame();
    EXPECT_TRUE(colorNear(kWhite, pixel(40, 32)));  // top right
    EXPECT_TRUE(colorNear(kBlack, pixel(24, 32)));  // top left
    EXPECT_TRUE(colorNear(kBlack, pixel(40, 16)));  // bottom right
    EXPECT_TRUE(colorNear(kBlack, pixel(24, 16)));  // bottom left

    timer->setReverseDirection(true); // counter-clockwise: the top left quadrant
    frame();
    EXPECT_TRUE(colorNear(kWhite, pixel(24, 32)));
    EXPECT_TRUE(colorNear(kBlack, pixel(40, 32)));
}

TEST_F(ProgressTimerPixelTest, BarAtHalfFromTheLeftFillsTheLeftHalf)
{
    ProgressTimer* timer = whiteTimer();
    timer->setType(ProgressTimer::Type::BAR);
    timer->setMidpoint(Vec2(0, 0.5f));
    timer->setBarChangeRate(Vec2(1, 0));
    timer->setPercentage(50);
    frame();
    EXPECT_TRUE(colorNear(kWhite, pixel(20, 24)));
    EXPECT_TRUE(colorNear(kWhite, pixel(30, 38)));
    EXPECT_TRUE(colorNear(kBlack, pixel(34, 24)));
    EXPECT_TRUE(colorNear(kBlack, pixel(44, 10)));
}

TEST(ProgressTimerState, BuildsVerticesWithoutGL)
{
    Sprite* sprite = Sprite::create();
    sprite->setTextureRect(Rect(0, 0, 10, 20));
    ProgressTimer* timer = ProgressTimer::create(sprite);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getContentSize(), Size(10, 20));
    EXPECT_EQ(timer->getType(), ProgressTimer::Type::RADIAL);
    EXPECT_EQ(timer->getMidpoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(timer->getBarChangeRate(), Vec2(1, 1));
    EXPECT_TRUE(timer->getVertices().empty());

    // Area of the triangles as a share of the sprite's.
    auto coveredShare = [&] {
        float area = 0;
        const auto& v = timer->getVertices();
        for (size_t i = 0; i + 2 < v.size(); i += 3) {
            const Vec3 a = v[i].vertices, b = v[i + 1].vertices, c = v[i + 2].vertices;
            area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        }
        return area / 200.0f;
    };
    for (float percent : {12.5f, 25.0f, 50.0f, 75.0f, 100.0f}) {
        timer->setPercentage(percent);
        EXPECT_NEAR(coveredShare(), percent / 100.0f, 1e-4) << percent; // a square pie: equal angles, equal areas
    }
    timer->setPercentage(150);
    EXPECT_EQ(timer->getPercentage(), 100.0f);

    timer->setType(ProgressTimer::Type::BAR);
    timer->setPercentage(40);
    EXPECT_NEAR(coveredShare(), 0.4f * 0.4f, 1e-4); // both axes grow from the middle
    timer->setBarChangeRate(Vec2(0, 1));
    EXPECT_NEAR(coveredShare(), 0.4f, 1e-4);
    timer->setReverseDirection(true);
    EXPECT_NEAR(coveredShare(), 0.6f, 1e-4);
    timer->setMidpoint(Vec2(2, -1));
    EXPECT_EQ(timer->getMidpoint(), Vec2(1, 0));
}

// --- grids draw through their capture --------------------------------------------------------------

using GridPixelTest = GLTest;

TEST_F(GridPixelTest, ANodeGridDrawsItsChildrenThroughTheBentMesh)
{
    NodeGrid* nodeGrid = NodeGrid::create();
    nodeGrid->addChild(solidRect(Rect(0, 0, 10, 48), Color4F(1, 0, 0, 1)));
    scene->addChild(nodeGrid);
    Grid3D* grid = Grid3D::create(Size(2, 2));
    ASSERT_NE(grid, nullptr);
    // Every vertex moves 20 to the right: the picture follows.
    for (int x = 0; x <= 2; ++x)
        for (int y = 0; y <= 2; ++y) {
            const Vec2 at(static_cast<float>(x), static_cast<float>(y));
            grid->setVertex(at, grid->getOriginalVertex(at) + Vec3(20, 0, 0));
        }
    grid->setActive(true);
    nodeGrid->setGrid(grid);
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(25, 24)));
    EXPECT_TRUE(colorNear(kBlack, pixel(5, 24)));
    EXPECT_TRUE(colorNear(kBlack, pixel(35, 24)));

    TiledGrid3D* tiles = TiledGrid3D::create(Size(2, 1));
    // The left tile moves up by 24.
    Quad3 left = tiles->getOriginalTile(Vec2(0, 0));
    for (Vec3* corner : {&left.bl, &left.br, &left.tl, &left.tr})
        corner->y += 24;
    tiles->setTile(Vec2(0, 0), left);
    tiles->setActive(true);
    nodeGrid->setGrid(tiles);
    frame();
    EXPECT_TRUE(colorNear(kRed, pixel(5, 30)));
    EXPECT_TRUE(colorNear(kBlack, pixel(5, 10)));
}
