// The engine's resource files on untrusted bytes. The first byte chooses the
// kind of file, the rest is its content: each reader must refuse or read it,
// never crash, and what it accepts must be usable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/2d/AnimationCache.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/3d/ModelData.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/extension/assets/AssetsManager.h"
#include "engine/extension/assets/Manifest.h"
#include "engine/extension/filters/CustomFilter.h"
#include "engine/particle/PUParticleSystem3D.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/PlistFormat.h"
#include "engine/platform/UserDefault.h"
#include "engine/renderer/Texture2D.h"
#include "engine/text/Font.h"
#include "engine/text/FontFreeType.h"
#include "support/fuzz/FuzzSupport.h"

using namespace cocos2d;

namespace {

// One fuzz input drives one reader: the entry point takes the first byte modulo kKinds and hands
// the remaining bytes to a helper or straight to the reader. Readers that load from a path get
// those bytes through a file in the scratch folder, and a single Setup supplies the texture and
// assets manager. The cache helpers empty the shared singletons again, so that one input does not
// colour the next. The order of the values gives saved inputs their meaning: a first byte of 23
// gives 23 % 10 = 3, kFontFile, so a kind inserted in the middle would redirect existing inputs.
// kKinds must stay last, as it is the divisor.
enum Kind {
    kSpriteFrames,   // sprite-frame property list, formats 0 to 3
    kAnimations,     // animation property list, formats 1 and 2
    kPlistArray,     // a property list whose root is an array
    kFontFile,       // a TrueType or OpenType file through FreeType
    kParticle3D,     // a 3D particle system file
    kCustomFilter,   // CustomFilter's JSON parameters
    kObjMaterial,    // an OBJ material library, used by a fixed model
    kManifest,       // an assets manifest
    kStoredVersion,  // the assets manager's stored version text
    kUserDefault,    // UserDefault.xml
    kKinds
};

// Built once, on the first input, and kept for the whole run, so its raw pointers stay valid for
// every later call.
struct Setup {
    Texture2D* texture = nullptr;
    extension::AssetsManager* assets = nullptr;

    Setup()
    {
        setLogSink([](const std::string&) {});
        // Must be the folder that WriteInput fills: readUserDefault writes UserDefault.xml there
        // and expects UserDefault to load it from the writable path.
        FileUtils::getInstance()->setWritablePath(fuzz_support::ScratchFolder() + "/");
        // Four bytes for each of 8 x 8 pixels, 256 in all, which is what RGBA8888 needs for the
        // size given below.
        const unsigned char pixels[4 * 8 * 8] = {};
        texture = new Texture2D();
        texture->initWithData(pixels, sizeof pixels, Texture2D::PixelFormat::RGBA8888, 8, 8, Size(8, 8));
        assets = new extension::AssetsManager(nullptr, nullptr, fuzz_support::ScratchFolder().c_str());
    }
};

void readSpriteFrames(const std::string& text, Texture2D* texture)
{
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    cache->addSpriteFramesWithFileContent(text, texture);
    // The cache is a singleton; without this, frames from one input would still be present for the
    // next.
    cache->removeSpriteFrames();
}

void readAnimations(const std::string& text, Texture2D* texture)
{
    // Frames the lists can name, so that animations are built, not skipped.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFileContent(
        "<plist><dict><key>frames</key><dict>"
        "<key>a.png</key><dict><key>frame</key><string>{{0,0},{4,4}}</string></dict>"
        "<key>b.png</key><dict><key>frame</key><string>{{4,4},{4,4}}</string></dict>"
        "</dict></dict></plist>",
        texture);
    // Only a name to go with the dictionary; no file is written here.
    const std::string path = fuzz_support::ScratchFolder() + "/animations.plist";
    AnimationCache* animations = AnimationCache::getInstance();
    animations->addAnimationsWithDictionary(plist::parseDictionary(text.data(), text.size()), path);
    // Animations go before the frames they were built from, and the next getInstance starts with
    // an empty cache.
    AnimationCache::destroyInstance();
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}

void readPlistArray(const std::string& text)
{
    // Refused input is not filtered out: an empty array must also survive the round trip.
    const ValueVector array = plist::parseArray(text.data(), text.size());
    // What was read writes out and reads back the same.
    const std::string written = plist::writeArray(array);
    if (!(Value(plist::parseArray(written.data(), written.size())) == Value(array)))
        fuzz_support::Fail("a property list array changed on its way through the writer");
}

void readFontFile(const uint8_t* data, size_t size)
{
    // Two setting bytes come before the font itself. The check has to be first, because size - 2
    // would wrap around for anything shorter.
    if (size < 2)
        return;
    const std::string path = fuzz_support::WriteInput("font.ttf", data + 2, size - 2);
    // The first byte gives a size from 1 to 48, the second a value from 0 to 2. Bytes 50 and 4
    // give 1 + 50 % 48 = 3 and 4 % 3 = 1.
    FontFreeType* font = FontFreeType::create(path, 1 + data[0] % 48, data[1] % 3);
    if (!font)
        return;
    // Holds the font through the loop; the release below balances it, and the reference from
    // create is left to the pool cleared at the end of the input.
    font->retain();
    // Mixes Latin letters that fonts often kern, punctuation, a Chinese character, the replacement
    // character and one code point above U+FFFF. Results are ignored, since a font may lack any of
    // them.
    for (char32_t c : std::u32string(U"AVTab.?你\uFFFD\U0001F600")) {
        GlyphBitmap glyph;
        font->renderGlyph(c, glyph);
        font->getAdvance(c);
        font->getHorizontalKerning(U'A', c);
    }
    font->release();
}

void readParticle3D(const std::string& text)
{
    const std::string path = fuzz_support::WriteInput("system.json", reinterpret_cast<const uint8_t*>(text.data()),
                                                      text.size());
    if (PUParticleSystem3D* system = PUParticleSystem3D::create(path)) {
        system->startParticleSystem();
        // Four steps of a quarter second, so one second of simulated time.
        for (int step = 0; step < 4; ++step)
            system->update(0.25f);
    }
}

void readObjMaterial(const std::string& text)
{
    // Has to be written before the parse: the fixed model names model.mtl, and the folder passed
    // to parseObjModel is where it is looked up.
    fuzz_support::WriteInput("model.mtl", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Every material name a library is likely to hold is used once.
    static const std::string model = "mtllib model.mtl\n"
                                     "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
                                     "usemtl a\nf 1/1/1 2/2/1 3/3/1\n"
                                     "usemtl b\nf 1/1/1 2/2/1 3/3/1\n"
                                     "usemtl \nf 1 2 3\n";
    // The model text never changes and is valid, so a failed parse can only come from the library.
    // Its last face has an empty material name and no texture or normal indices.
    auto parsed = parseObjModel(model, fuzz_support::ScratchFolder() + "/");
    if (!parsed)
        fuzz_support::Fail("a material library made a valid model unreadable");
}

void readManifest(const std::string& text)
{
    auto* manifest = new extension::Manifest();
    // Refusing the text is fine; only an accepted manifest has to report itself loaded. The search
    // paths are then asked for in both cases.
    if (manifest->parse(text) && !manifest->isLoaded())
        fuzz_support::Fail("a parsed manifest is not loaded");
    manifest->getSearchPaths();
    // Drops the reference that new gave, so this object does not depend on the pool.
    manifest->release();
}

void readUserDefault(const std::string& text)
{
    // An instance that is already alive would keep its old values, so it is destroyed before the
    // file is replaced and getInstance then reads the new one.
    UserDefault::destroyInstance();
    fuzz_support::WriteInput("UserDefault.xml", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    UserDefault* values = UserDefault::getInstance();
    values->getStringForKey("name");
    values->getIntegerForKey("level");
    values->getFloatForKey("volume");
    values->getBoolForKey("sound");
    // Must work even when the file was malformed: whatever was read, a later set has to be visible
    // to the next get.
    values->setStringForKey("name", "after");
    if (values->getStringForKey("name") != "after")
        fuzz_support::Fail("a value set after reading the file is not there");
    UserDefault::destroyInstance();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A reference to a heap object that is never deleted, so no destructor runs at exit after the
    // engine's own singletons may have gone.
    static Setup& setup = *new Setup();
    // An empty input has no byte to choose a kind, and the upper limit keeps single runs short.
    if (size == 0 || size > 65536)
        return 0;
    const uint8_t* content = data + 1;
    const size_t length = size - 1;
    const std::string text(reinterpret_cast<const char*>(content), length);
    switch (data[0] % kKinds) {
    case kSpriteFrames: readSpriteFrames(text, setup.texture); break;
    case kAnimations: readAnimations(text, setup.texture); break;
    case kPlistArray: readPlistArray(text); break;
    case kFontFile: readFontFile(content, length); break;
    case kParticle3D: readParticle3D(text); break;
    case kCustomFilter: extension::CustomFilter::create(text); break;
    case kObjMaterial: readObjMaterial(text); break;
    case kManifest: readManifest(text); break;
    case kStoredVersion:
        // The assets manager was given this same scratch folder in Setup, so getVersion meets the
        // bytes just written.
        fuzz_support::WriteInput(".version", content, length);
        setup.assets->getVersion();
        break;
    // Only remainder 9, kUserDefault, arrives here; a new kind without its own case would silently
    // land here too.
    default: readUserDefault(text); break;
    }
    // No main loop drains the pool here, so autoreleased objects would pile up from input to input
    // without this.
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
