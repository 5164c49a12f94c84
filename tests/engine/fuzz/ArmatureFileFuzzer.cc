// Armature files on untrusted bytes: read into the data manager, then every
// armature it kept built, entered, played through each movement and freed.
// Types, numbers, names, cycles, nesting and sizes must be refused or read,
// never crash, recurse without bound or overrun.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/cocostudio/Armature.h"
#include "engine/cocostudio/ArmatureDataManager.h"

using namespace cocos2d;
using namespace cocostudio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One file in a temporary folder of its own, rewritten for each input.
    static const std::string path = [] {
        setLogSink([](const std::string&) {});
        static char folder[] = "/tmp/orvane-armature-fuzz-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        std::atexit([] {
            std::filesystem::remove_all(folder);
        });
        return std::string(folder) + "/armature.json";
    }();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    if (manager->addArmatureFileInfo(path)) {
        std::vector<std::string> names;
        for (const auto& entry : manager->getArmatureDatas())
            names.push_back(entry.first);
        for (size_t i = 0; i < names.size() && i < 8; ++i) {
            Armature* armature = Armature::create(names[i]);
            if (!armature)
                continue;
            armature->onEnter();
            ArmatureAnimation* animation = armature->getAnimation();
            animation->setFrameEventCallFunc([](Bone*, const std::string&, int, int) {});
            animation->setMovementEventCallFunc([](Armature*, MovementEventType, const std::string&) {});
            for (int movement = 0; movement < animation->getMovementCount() && movement < 4; ++movement) {
                animation->playWithIndex(movement, -1, movement % 2);
                for (int step = 0; step < 12; ++step)
                    armature->update(step % 3 ? 1 / 60.0f : 0.3f);
                animation->gotoAndPlay(1);
                armature->update(1 / 60.0f);
            }
            armature->onExit();
        }
    }
    ArmatureDataManager::destroyInstance();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
