#pragma once

#include "support/SharedRecorders.h"

#include <memory>
#include <string>

// The shared recorders are installed before the first test runs, so the
// adapter singleton opens its speech through the recording back end.

// Makes the shared recorder the speech back end again (after a test used
// its own).
void useSharedSpeechRecorder();

// The speak calls (interrupting and queued) in order, as "StopAll:<text>" and
// "Async:<text>": of the shared recorder, and of any recorder.
std::vector<std::string> spokenTexts();
std::vector<std::string> spokenTextsOf(const platform::speech::RecordingTtsBackend& recorder);

// "中文"-style GBK constants used across the tests.
extern const std::string kGbkCopy;    // 复制
extern const std::string kGbkAdd;     // 增加
extern const std::string kGbkPercent; // 百分之
