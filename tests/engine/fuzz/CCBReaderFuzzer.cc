// The CocosBuilder document reader on untrusted bytes, then every sequence
// the document survived with run through its keyframes: classes, numbers,
// counts and nesting must be refused or read, never crash or overrun.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Director.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/cocosbuilder/CCBReader.h"

using namespace cocos2d;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        setLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    auto* reader = new cocosbuilder::CCBReader();
    Node* root = reader->readNodeGraphFromText(std::string(reinterpret_cast<const char*>(data), size), reader,
                                               Size(320, 240), "fuzz");
    if (root) {
        root->retain();
        root->onEnter();
        cocosbuilder::CCBAnimationManager* manager = reader->getAnimationManager();
        Scheduler* scheduler = Director::getInstance()->getScheduler();
        const ssize_t count = static_cast<ssize_t>(manager->getSequences().size());
        for (ssize_t i = 0; i < count && i < 8; ++i) {
            manager->runAnimationsForSequenceIdTweenDuration(manager->getSequences().at(i)->getSequenceId(), 0.1f);
            for (int step = 0; step < 6; ++step)
                scheduler->update(0.25f);
        }
        root->onExit();
        root->release();
    }
    reader->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
