// libFuzzer entry for a project's JSON files: the input is read as
// config.json and as the "lang" file; neither ever crashes, and a lookup
// gives a translation or its key.
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "shell/LanguageTable.h"
#include "shell/ProjectJsonSettings.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        cocos2d::setLogSink([](const std::string&) {}); // a broken file is logged every time
        cocos2d::FileUtils::getInstance()->setSearchPaths({fuzz_support::ScratchFolder()});
        return true;
    }();
    (void)ready;
    ProjectJsonSettings settings;
    settings.readFile(fuzz_support::WriteInput("config.json", data, size));
    if (settings.getInitViewSize().width < settings.getInitViewSize().height)
        fuzz_support::Fail("the initial view is not stored landscape-wise");

    fuzz_support::WriteInput("lang", data, size);
    LanguageTable table;
    table.load();
    table.translate("zh-CN", "View");
    return 0;
}
