#pragma once

#include "ServicesFixture.h"
#include "game/services/PlatformAdaptManage.h"

#include <memory>

// A fresh CWndPlatformAdaptManage over its own recording speech back end.
struct TestAdapter
{
    explicit TestAdapter(TTS_HANDLE handle = 1);
    ~TestAdapter();

    // The speak calls as "StopAll:<text>" / "Async:<text>".
    std::vector<std::string> spoken() const;
    // Every call as "<function>[ <first int>]", e.g. "TTsTabCtrl 1".
    std::vector<std::string> callLines() const;

    std::shared_ptr<platform::speech::RecordingTtsBackend> speech;
    std::unique_ptr<CWndPlatformAdaptManage> adapter;
};
