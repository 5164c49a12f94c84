// Reading the skeleton and atlas forms: the fixture's contents, the pose
// they give, and malformed or missing input refused with a log line.

#include <cmath>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/spine/Skeleton.h"
#include "engine/spine/SkeletonAnimation.h"
#include "support/LogCapture.h"
#include "support/SkeletonFixture.h"

using namespace spine;

namespace {

// Gives each test its own temporary directory with the fixture's skeleton and atlas. The directory
// must stay declared before the files: members are built in declaration order, and the files take
// the directory in their initializer.
class SkeletonDataTest : public EngineTest
{
protected:
    std::shared_ptr<Atlas> loadAtlas() { return Atlas::createFromFile(files.atlas); }

    TempDir dir;
    SkeletonFixture files{dir};
};

TEST_F(SkeletonDataTest, FixtureLoadsBonesSlotsSkinsEventsAndAnimations)
{
    auto atlas = loadAtlas();
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->getPages().size(), 1u);
    EXPECT_EQ(atlas->getPages()[0].width, 4);
    const AtlasRegion* arm = atlas->findRegion("arm");
    ASSERT_NE(arm, nullptr);
    // The page is 4 pixels wide, so u from 0.5 to 1 puts the arm on its right half, pixels 2 and
    // 3.
    EXPECT_FLOAT_EQ(arm->u, 0.5f);
    EXPECT_FLOAT_EQ(arm->u2, 1.0f);
    EXPECT_FLOAT_EQ(arm->v2, 1.0f);

    auto data = SkeletonData::createFromFile(files.skeleton, atlas, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bones.size(), 3u);
    // A parent is an index into the same list. The reader refuses a parent that is not an earlier
    // bone, so the index is lower than the child's own, here 1 for bone 2.
    EXPECT_EQ(data->bones[2].parent, 1);
    EXPECT_EQ(data->slots.size(), 2u);
    EXPECT_EQ(data->skins.size(), 2u);
    ASSERT_NE(data->defaultSkin, nullptr);
    ASSERT_NE(data->findEvent("hit"), nullptr);
    EXPECT_EQ(data->findEvent("hit")->intValue, 1);
    EXPECT_EQ(data->findEvent("shout")->stringValue, "hey");
    ASSERT_NE(data->findAnimation("walk"), nullptr);
    EXPECT_FLOAT_EQ(data->findAnimation("walk")->getDuration(), 1.0f);
    EXPECT_FLOAT_EQ(data->findAnimation("jump")->getDuration(), 0.5f);
}

TEST_F(SkeletonDataTest, SetupPosePlacesAttachmentsThroughTheBoneChain)
{
    auto data = SkeletonData::createFromFile(files.skeleton, loadAtlas(), 1);
    ASSERT_NE(data, nullptr);
    Skeleton skeleton(data);
    Bone* arm = skeleton.findBone("arm");
    ASSERT_NE(arm, nullptr);
    EXPECT_FLOAT_EQ(arm->worldX, 32);
    EXPECT_FLOAT_EQ(arm->worldY, 24);
    // Turning the body turns the arm with it.
    skeleton.findBone("body")->rotation = 90;
    // Rotation is a local value, while a, c, worldX and worldY are derived from it. Without this
    // call the checks below would still see the setup pose.
    skeleton.updateWorldTransform();
    // Follows the point 15 units along the arm's own x axis. At setup it lies at (32 + 15, 24) =
    // (47, 24); after the quarter turn a is 0 and c is 1, which gives (32, 24 + 15) = (32, 39).
    EXPECT_NEAR(arm->a * 15 + arm->worldX, 32, 1e-4);
    EXPECT_NEAR(arm->c * 15 + arm->worldY, 39, 1e-4);

    ASSERT_NE(skeleton.getSlots()[1].attachment, nullptr);
    EXPECT_EQ(skeleton.getSlots()[1].attachment->region->name, "arm");
    // Setting a skin swaps the slots' attachments at once, with no pose update in between. The
    // armored skin puts the region named body in the arm's slot.
    EXPECT_TRUE(skeleton.setSkin("armored"));
    EXPECT_EQ(skeleton.getSlots()[1].attachment->region->name, "body");
    // The body is not in the armored skin: it keeps the default skin's attachment.
    EXPECT_EQ(skeleton.getSlots()[0].attachment->region->name, "body");
    // An unknown skin name returns false and leaves the current skin in place.
    EXPECT_FALSE(skeleton.setSkin("golden"));
    EXPECT_EQ(skeleton.getSkin()->name, "armored");
}

TEST_F(SkeletonDataTest, ScaleMultipliesPositionsAndSizes)
{
    auto data = SkeletonData::createFromFile(files.skeleton, loadAtlas(), 0.5f);
    ASSERT_NE(data, nullptr);
    // The body's x is 32 in the file, and 32 * 0.5 = 16.
    EXPECT_FLOAT_EQ(data->bones[1].x, 16);
    const RegionAttachment* arm = data->defaultSkin->find(1, "arm");
    ASSERT_NE(arm, nullptr);
    // At scale 1 the arm's region is 10 wide and centred 15 along its bone. Half of that is 5
    // wide, centred at 7.5, so both the size and the offset have to be scaled.
    EXPECT_FLOAT_EQ(arm->width, 5);
    EXPECT_FLOAT_EQ(arm->offsets[0], 5); // bottom left x: 7.5 - 2.5
}

TEST_F(SkeletonDataTest, MalformedSkeletonsAreRefusedWithTheirReason)
{
    auto atlas = loadAtlas();
    ASSERT_NE(atlas, nullptr);
    // Each entry pairs a document with a part of the reason it must log. Every document is correct
    // up to the one fault it shows, so that an earlier check does not refuse it first. The last
    // one is well-formed JSON, 100 arrays deep: only a limit on nesting gives "not JSON" there,
    // since otherwise the complaint would be that the document is not an object.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not JSON"},
        {"[1, 2]", "the document is not an object"},
        {"{}", "no \"bones\" array"},
        {R"({"bones": []})", "the bone count is out of range"},
        {R"({"bones": [{"name": "a"}, {"name": "a"}]})", "a bone without a name or with a name taken"},
        {R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})", "parent b is not an earlier bone"},
        {R"({"bones": [{"name": "a", "x": "1"}]})", "\"x\" is not a number"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "z"}]})", "slot s: no bone z"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "color": "fff"}]})",
         "\"color\" is not a colour rrggbbaa"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a"}],
            "skins": {"default": {"s": {"x": {"region": "nowhere"}}}}})",
         "attachment x: the atlas has no region nowhere"},
        {R"({"bones": [{"name": "a"}], "animations": {"w": {"bones": {"a": {"rotate": [{"time": -1}]}}}}})",
         "a key's time is out of range"},
        {R"({"bones": [{"name": "a"}], "animations": {"w": {"bones": {"b": {}}}}})",
         "animation keys an unknown bone b"},
        {R"({"bones": [{"name": "a"}], "animations": {"w": {"events": [{"name": "boom"}]}}})",
         "an event key names no event: boom"},
        {R"({"bones": [{"name": "a"}], "animations": {"w": {"bones": {"a": {"rotate": [{"curve": "bezier"}]}}}}})",
         "\"curve\" is neither linear nor stepped"},
        {std::string(100, '[') + std::string(100, ']'), "not JSON"},
    };
    for (const auto& [json, reason] : cases) {
        // Made anew for each case, so a line logged for an earlier document cannot satisfy this
        // one's checks.
        LogCapture log;
        EXPECT_EQ(SkeletonData::createFromJson(json, atlas, 1, "case.json"), nullptr) << json;
        EXPECT_TRUE(log.contains("case.json")) << json;
        EXPECT_TRUE(log.contains(reason)) << json << " logged: " << (log.lines().empty() ? "" : log.lines()[0]);
    }
}

TEST_F(SkeletonDataTest, MalformedAtlasesAreRefusedWithTheirLine)
{
    // Line numbers in the messages count from 1. With a page 4 pixels wide, a region at x 3 and 2
    // wide ends at 5 and is refused; a region of zero width gets the same message. The line
    // starting with # is skipped rather than unknown, so that text fails only for having no page.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"region a 0 0 1 1\n", "line 1: region before any page"},
        {"page hero.png\nregion a 0 0 1\n", "line 2: region wants"},
        {"page hero.png\nregion a 3 0 2 2\n", "line 2: region outside its page"},
        {"page hero.png\nregion a 0 0 0 2\n", "line 2: region outside its page"},
        {"page hero.png\nframe a\n", "line 2: unknown line"},
        {"# nothing\n", "no page"},
        {"page missing.png\n", "page image not loaded: missing.png"},
    };
    for (const auto& [text, reason] : cases) {
        LogCapture log;
        // The second argument is the directory in which page images are looked up, hence the
        // trailing slash.
        EXPECT_EQ(Atlas::createFromText(text, dir.path() + "/", "case.atlas"), nullptr) << text;
        EXPECT_TRUE(log.contains(reason)) << text << " logged: " << (log.lines().empty() ? "" : log.lines()[0]);
    }
}

TEST_F(SkeletonDataTest, MissingFilesGiveNoNodeAndALogLine)
{
    // Each case packs the skeleton path and the atlas path into one string, split at the first bar
    // below. A lone bar gives two empty paths.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.file("none.json") + "|" + files.atlas, "spine skeleton file not found"},
        {files.skeleton + "|" + dir.file("none.atlas"), "spine atlas file not found"},
        {"|", "file not found"},
    };
    for (const auto& [pair, reason] : cases) {
        const size_t bar = pair.find('|');
        LogCapture log;
        EXPECT_EQ(SkeletonAnimation::createWithFile(pair.substr(0, bar), pair.substr(bar + 1)), nullptr) << pair;
        EXPECT_EQ(SkeletonRenderer::createWithFile(pair.substr(0, bar), pair.substr(bar + 1)), nullptr) << pair;
        EXPECT_TRUE(log.contains(reason)) << pair;
    }
    // The cast picks the overload that takes an atlas pointer instead of an atlas path. A null
    // atlas gives no node.
    EXPECT_EQ(SkeletonRenderer::createWithFile(files.skeleton, static_cast<Atlas*>(nullptr)), nullptr);
    auto atlas = loadAtlas();
    // The node is made from an atlas the caller already has, and the scale still applies: 32 * 2 =
    // 64.
    SkeletonRenderer* shared = SkeletonRenderer::createWithFile(files.skeleton, atlas.get(), 2);
    ASSERT_NE(shared, nullptr);
    EXPECT_FLOAT_EQ(shared->getSkeleton()->getData().bones[1].x, 64);
}

} // namespace

namespace {

TEST_F(SkeletonDataTest, NodesOfTheSameFilesShareWhatWasReadWhileOneLives)
{
    auto* first = SkeletonAnimation::createWithFile(files.skeleton, files.atlas);
    auto* second = SkeletonAnimation::createWithFile(files.skeleton, files.atlas);
    auto* scaled = SkeletonAnimation::createWithFile(files.skeleton, files.atlas, 2);
    ASSERT_TRUE(first && second && scaled);
    // Comparing addresses shows that the data is one object, not two equal copies. The scale is
    // applied while reading, so the node at scale 2 cannot share it.
    EXPECT_EQ(&first->getSkeleton()->getData(), &second->getSkeleton()->getData());
    EXPECT_NE(&first->getSkeleton()->getData(), &scaled->getSkeleton()->getData());
    // Each node still poses its own skeleton.
    first->setAnimation(0, "jump", false);
    first->update(0.1f);
    EXPECT_FLOAT_EQ(first->getSkeleton()->findBone("arm")->rotation, -60);
    EXPECT_FLOAT_EQ(second->getSkeleton()->findBone("arm")->rotation, 0);

    // Once no node holds them, a changed file is read again.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    // The three nodes were held only by the pool just cleared, so their pointers must not be used
    // from here on.
    std::string moved = SkeletonFixture::kSkeleton;
    // The searched text is exactly 7 characters long, and its first match is the body's x. If the
    // fixture's spelling changes, find returns npos and replace throws.
    moved.replace(moved.find("\"x\": 32"), 7, "\"x\": 40");
    // Overwrites the file behind the same path. The next node asks for the same path and scale as
    // the first, so an x of 40 can only come from reading again.
    dir.write("hero.json", moved);
    auto* fresh = SkeletonAnimation::createWithFile(files.skeleton, files.atlas);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FLOAT_EQ(fresh->getSkeleton()->findBone("body")->worldX, 40);
}

} // namespace
