// The particle file reader on untrusted bytes: a property list whose
// counts, modes and embedded (base64, gzip or zlib) image are refused or
// read, and the system then runs a few steps without crashing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/particle/ParticleSystemQuad.h"
#include "engine/platform/PlistFormat.h"

using namespace cocos2d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const ValueMap dict = plist::parseDictionary(reinterpret_cast<const char*>(data), size);
    // Huge but valid counts are allowed by the reader; keep fuzzing fast.
    const auto total = dict.find("maxParticles");
    if (total != dict.end() && total->second.asInt() > 5000)
        return 0;
    if (ParticleSystemQuad* system = ParticleSystemQuad::create(dict))
        for (int i = 0; i < 5; ++i)
            system->update(0.25f);
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
