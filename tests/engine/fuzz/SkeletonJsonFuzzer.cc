// The skeleton and atlas readers on untrusted bytes, then every animation
// the skeleton survived with played, mixed and posed: counts, indices and
// times must be refused or read, never crash or overrun.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/platform/Image.h"
#include "engine/spine/AnimationState.h"
#include "engine/spine/Skeleton.h"

using namespace cocos2d;

namespace {

// One page of two regions, a and b, on a 4 x 4 image in a temp folder.
std::shared_ptr<spine::Atlas> fixedAtlas(std::string* folder)
{
    *folder = (std::filesystem::temp_directory_path() / "orvane-fuzz-skeleton/").string();
    std::filesystem::create_directories(*folder);
    std::vector<unsigned char> pixels(4 * 4 * 4, 200);
    auto* image = new Image();
    image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8);
    image->saveToFile(*folder + "page.png", false);
    image->release();
    return spine::Atlas::createFromText("page page.png\nregion a 0 0 2 2\nregion b 2 2 2 2\n", *folder, "fuzz");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string folder;
    static const std::shared_ptr<spine::Atlas> atlas = [] {
        setLogSink([](const std::string&) {});
        return fixedAtlas(&folder);
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The same bytes as an atlas: page images are looked for in the folder.
    spine::Atlas::createFromText(text, folder, "fuzz");

    auto skeletonData = spine::SkeletonData::createFromJson(text, atlas, 1.5f, "fuzz");
    if (!skeletonData)
        return 0;
    spine::Skeleton skeleton(skeletonData);
    for (const auto& skin : skeletonData->skins)
        skeleton.setSkin(skin->name);
    auto stateData = std::make_shared<spine::AnimationStateData>(skeletonData);
    stateData->defaultMix = 0.1f;
    spine::AnimationState state(stateData);
    int calls = 0;
    state.onEvent = [&calls](const spine::TrackEntry&, const spine::Event* event) { calls += event->data ? 1 : 0; };
    state.onComplete = [&calls](const spine::TrackEntry&, int loops) { calls += loops; };
    int track = 0;
    for (const auto& animation : skeletonData->animations) {
        state.setAnimation(track % 3, animation->getName(), track % 2 == 0);
        state.addAnimation(track % 3, animation->getName(), false, -0.05f);
        for (int step = 0; step < 8; ++step) {
            state.update(0.07f * static_cast<float>(step));
            state.apply(skeleton);
            skeleton.updateWorldTransform();
        }
        if (++track > 16)
            break;
    }
    state.clearTracks();
    state.update(0);
    PoolManager::getInstance()->getCurrentPool()->clear();
    return calls < 0;
}
