// The scene loader on untrusted bytes, in either form (the binary one when
// the input starts with its magic): classes, properties, numbers, counts,
// nesting and resource names must be refused or read, never crash.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <tuple>
#include <utility>

#include "engine/2d/Node.h"
#include "engine/2d/ProtectedNode.h"
#include "engine/2d/labels/Label.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/cocostudio/CSLoader.h"
#include "engine/text/FontAtlasCache.h"

using namespace cocos2d;

namespace {

// Labels in the system font are the costly part of a scene: each layout asks
// the cache for the atlas of its family, size and outline, and the cache
// drops an atlas with its last holder, so every input would load the face
// and fill a page again. One reference is held here to the atlas of every
// system-font label an input made, so that the next inputs (which mostly
// keep their sizes) find it; the least recently used go past a bound, and
// a size not yet held still takes the whole path.
class HeldSystemAtlases
{
public:
    void holdFor(Node* node)
    {
        if (auto* label = dynamic_cast<Label*>(node); label && label->getLabelType() == Label::LabelType::STRING_TEXTURE)
            hold(label->getSystemFontName(), label->getSystemFontSize(), label->getOutlineSize());
        for (Node* child : node->getChildren())
            holdFor(child);
        if (auto* protectedNode = dynamic_cast<ProtectedNode*>(node))
            for (Node* child : protectedNode->getProtectedChildren())
                holdFor(child);
    }

    void hold(const std::string& family, float size, int outline)
    {
        // The key the label's own layout asks for: whole sizes, outline up to 64.
        const Key key{family, static_cast<int>(std::lround(size)), outline > 0 ? std::min(outline, 64) : 0};
        for (auto it = _held.begin(); it != _held.end(); ++it)
            if (it->first == key) {
                _held.splice(_held.end(), _held, it);
                return;
            }
        FontAtlas* atlas = FontAtlasCache::getFontAtlasSystem(std::get<0>(key), static_cast<float>(std::get<1>(key)),
                                                              std::get<2>(key));
        if (!atlas)
            return;
        _held.push_back({key, atlas});
        if (_held.size() > kBound) {
            FontAtlasCache::releaseFontAtlas(_held.front().second);
            _held.pop_front();
        }
    }

private:
    using Key = std::tuple<std::string, int, int>;
    static constexpr size_t kBound = 48;
    std::list<std::pair<Key, FontAtlas*>> _held; // the most recently used last
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HeldSystemAtlases& held = *new HeldSystemAtlases();
    static CSLoader* loader = [] {
        setLogSink([](const std::string&) {});
        // The widgets' default fonts at the usual sizes, before any input.
        for (const char* family : {"", "Thonburi"})
            for (float fontSize : {10.0f, 12.0f, 14.0f, 16.0f, 18.0f, 20.0f, 24.0f})
                held.hold(family, fontSize, 0);
        return new CSLoader();
    }();
    Node* root = loader->loadNodeWithContent(std::string(reinterpret_cast<const char*>(data), size));
    if (root) {
        root->onEnter();
        root->onExit();
        held.holdFor(root);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
