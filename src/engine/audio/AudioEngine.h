#pragma once

#include <functional>
#include <string>

namespace cocos2d {
namespace experimental {

// How many sounds of one kind may play at once and how soon after each
// other. A profile with a name is remembered by play2d for getProfile.
class AudioProfile
{
public:
    std::string name;
    unsigned int maxInstances = 0; // 0: no limit of its own
    double minDelay = 0.0;         // seconds between two starts
};

// Many sounds by audio id over SDL2_mixer channels, beside SimpleAudioEngine.
// Every operation runs on the main thread; finish callbacks are delivered
// there too, by the main loop's scheduler, after the mixer reports the end on
// its audio thread. Unknown ids are ignored (getters answer as for a sound
// that does not exist).
class AudioEngine
{
public:
    enum class AudioState
    {
        ERROR = -1, // no such sound (never started, stopped or finished)
        INITIALIZING,
        PLAYING,
        PAUSED
    };
    static constexpr int INVALID_AUDIO_ID = -1;
    static constexpr float TIME_UNKNOWN = -1.0f;

    using FinishCallback = std::function<void(int, const std::string&)>;

    // Opens the shared audio device; false without one.
    static bool lazyInit();
    // Stops everything (dropping finish callbacks uncalled), frees every
    // sound and releases the device.
    static void end();

    static AudioProfile* getDefaultProfile();
    // The audio id, or INVALID_AUDIO_ID (with a log line) for a missing or
    // unreadable file, no device, or a limit reached.
    static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0f,
                      const AudioProfile* profile = nullptr);

    static void setLoop(int audioID, bool loop);
    static bool isLoop(int audioID);
    // Clamped to 0..1.
    static void setVolume(int audioID, float volume);
    static float getVolume(int audioID);
    static void pause(int audioID);
    static void pauseAll();
    static void resume(int audioID);
    static void resumeAll();
    static void stop(int audioID);
    static void stopAll();
    // Seconds from the start of the sound; false outside 0..duration.
    static bool setCurrentTime(int audioID, float sec);
    static float getCurrentTime(int audioID);
    static float getDuration(int audioID);
    static AudioState getState(int audioID);
    // Called once with (id, file path) when the sound ends by itself; a
    // stopped or uncached sound drops its callback without calling it.
    static void setFinishCallback(int audioID, const FinishCallback& callback);

    static int getMaxAudioInstance() { return _maxInstances; }
    // 1 to the number of channels kept for AudioEngine (24).
    static bool setMaxAudioInstance(int maxInstances);

    // Stops the sounds of the file and frees its samples.
    static void uncache(const std::string& filePath);
    static void uncacheAll();

    static AudioProfile* getProfile(int audioID);
    static AudioProfile* getProfile(const std::string& profileName);

    // Loads the file now; `callback` (if any) learns whether it could.
    static void preload(const std::string& filePath, const std::function<void(bool)>& callback = nullptr);
    static int getPlayingAudioCount();

    // Hands finished sounds to their callbacks; the scheduler calls this
    // every frame once the engine is initialised.
    static void update(float dt);

protected:
    static int _maxInstances;
};

} // namespace experimental
} // namespace cocos2d
