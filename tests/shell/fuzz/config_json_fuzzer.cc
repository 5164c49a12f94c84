// libFuzzer entry for a project's JSON files: the input is read as
// config.json, as the "lang" file and as script-cipher.json; none ever
// crashes, a lookup gives a translation or its key, and cipher settings are
// taken only at their exact lengths.
#include <cstdlib>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "shell/LanguageTable.h"
#include "shell/ProjectJsonSettings.h"
#include "shell/ScriptCipherSettings.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        cocos2d::setLogSink([](const std::string&) {}); // a broken file is logged every time
        cocos2d::FileUtils::getInstance()->setSearchPaths({fuzz_support::ScratchFolder()});
        // The environment would win over the file.
        ::unsetenv("ORVANE_SCRIPT_KEY");
        ::unsetenv("ORVANE_SCRIPT_SIGN");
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

    fuzz_support::WriteInput(ScriptCipherSettings::kFileName, data, size);
    ScriptCipherSettings cipher;
    const bool taken = cipher.load(fuzz_support::ScratchFolder());
    if (taken != (cipher.key.size() == size_t(ScriptCipherSettings::kKeyLength) &&
                  cipher.sign.size() == size_t(ScriptCipherSettings::kSignLength)))
        fuzz_support::Fail("cipher settings taken at other lengths, or kept after a refusal");
    return 0;
}
