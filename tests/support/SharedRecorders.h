#pragma once

#include "engine/audio/RecordingAudioBackend.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "platform/speech/RecordingTtsBackend.h"

#include <memory>

// One speech and one audio recorder per test program, installed as the back
// ends the first time they are asked for, so singletons that open their
// speech or audio early open the recorders.
inline std::shared_ptr<platform::speech::RecordingTtsBackend>& sharedSpeechRecorder()
{
    static std::shared_ptr<platform::speech::RecordingTtsBackend> recorder;
    if (!recorder) {
        recorder = std::make_shared<platform::speech::RecordingTtsBackend>(1);
        platform::speech::setBackend(recorder);
    }
    return recorder;
}

inline platform::speech::RecordingTtsBackend& speechRecorder()
{
    return *sharedSpeechRecorder();
}

inline CocosDenshion::RecordingAudioBackend& audioRecorder()
{
    static std::shared_ptr<CocosDenshion::RecordingAudioBackend> recorder;
    if (!recorder) {
        recorder = std::make_shared<CocosDenshion::RecordingAudioBackend>();
        CocosDenshion::SimpleAudioEngine::setBackend(recorder);
    }
    return *recorder;
}
