/*
 * Keeps the player's settings in memory, loads them from a JSON file when the singleton is built,
 * and plays music and effects through SimpleAudioEngine at the stored volumes. Values read from
 * the file are bounded; those for speech go through the public setters, which also pass them to
 * the platform adapter. The setters change only memory and the running engines, so a caller must
 * call SaveSettingIni to keep a change. The file holds integers only: volumes as tenths, switches
 * as 0 or 1.
 */
#include "game/services/MusicManager.h"

#include "engine/base/FiniteValue.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "game/services/GestureMode.h"
#include "game/services/PlatformAdaptManage.h"
#include "game/services/TextFunctions.h"
#include "platform/ProgramPaths.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "platform/speech/TtsSettings.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>

using CocosDenshion::SimpleAudioEngine;

namespace {

const char* const kSettingFile = "Setting.ini";

constexpr float kMaximumSoundVolume = 1.0f;
constexpr float kMaximumSpeechVolume = 10.0f;

MusicManager* s_instance = nullptr;

// Volumes read from the settings file are whole tenths, always finite; the
// setters refuse what is not (acceptFinite) before they bound it.
float boundedVolume(float volume, float maximum)
{
    // std::clamp hands a NaN back unchanged, and converting that to int in volumeTimesTen would be
    // undefined, so callers must refuse it first.
    return std::clamp(volume, 0.0f, maximum);
}

// Takes the limits from the speech library instead of repeating them here. std::clamp needs
// minimum <= maximum.
int boundedSpeechParameter(int kind, int value)
{
    platform::speech::ParameterRange range;
    platform::speech::rangeOf(kind, &range);
    return std::clamp(value, range.minimum, range.maximum);
}

// The file stores volumes times 10, truncated; the product is taken in single
// precision. Stored volumes are bounded, so the conversion is always defined.
int volumeTimesTen(float volume)
{
    // Single precision matters: 0.7f lies just below 0.7, yet the float product rounds to 7, where
    // a double product would truncate to 6. Finer steps are lost: 0.25 is stored as 2 and comes
    // back as 0.2.
    return static_cast<int>(volume * 10.0f);
}

// The member's value when it is a JSON integer that fits an int.
bool readInt(const rapidjson::Value& root, const char* key, int* value)
{
    // The root must be an object, which readSettingFile checks first. A value such as 3.0 or "3"
    // does not count as an integer, and *value then stays untouched.
    auto it = root.FindMember(key);
    if (it == root.MemberEnd() || !it->value.IsInt())
        return false;
    *value = it->value.GetInt();
    return true;
}

// Turns stored tenths back into a volume: 6 gives 0.6, and 25 gives 2.5, which is cut to 1.0 for a
// sound. On false *volume keeps its value.
bool readVolume(const rapidjson::Value& root, const char* key, float maximum, float* volume)
{
    int tenths = 0;
    if (!readInt(root, key, &tenths))
        return false;
    *volume = boundedVolume(static_cast<float>(tenths / 10.0), maximum);
    return true;
}

// A nonzero integer counts as on, negative ones included; a JSON true or false is refused by
// readInt.
bool readSwitch(const rapidjson::Value& root, const char* key, bool* on)
{
    int value = 0;
    if (!readInt(root, key, &value))
        return false;
    *on = value != 0;
    return true;
}

} // namespace

MusicManager* MusicManager::getInstance()
{
    // s_instance is set only after the constructor returns, so nothing called from the constructor
    // may call getInstance, or it would start building another manager.
    if (!s_instance)
        s_instance = new MusicManager();
    return s_instance;
}

bool MusicManager::hasInstance()
{
    return s_instance != nullptr;
}

MusicManager::MusicManager()
{
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    const std::string writable = files->getWritablePath();
    // The flag true inserts at the front, so the later "/res" folder is searched before the
    // writable folder itself. The program's own "/res" is appended and serves as a fallback.
    files->addSearchPath(writable, true);
    files->addSearchPath(writable + "/res", true);
    files->addSearchPath(platform::folderOf(platform::programFilePath()) + "/res");

    if (!IsFileExist(kSettingFile)) {
        SaveSettingIni();
    } else if (!readSettingFile()) {
        // Left as it is, an empty or damaged file would silently cost the
        // player the settings at every start from now on.
        cocos2d::log("%s is empty or cannot be read; the default settings replace it",
                     (GetExeDirectory() + kSettingFile).c_str());
        SaveSettingIni();
    }
}

MusicManager::~MusicManager()
{
    // Clears the pointer so that getInstance does not return a destroyed object.
    if (s_instance == this)
        s_instance = nullptr;
}

// Unlike the constructor, this writes nothing: with a missing or damaged file the current settings
// simply stay.
void MusicManager::GetSettingIni()
{
    if (IsFileExist(kSettingFile))
        readSettingFile();
}

bool MusicManager::readSettingFile()
{
    const std::string text = ReadFileText(kSettingFile);
    rapidjson::Document document;
    // Returning before the first member is touched keeps a damaged file from leaving the settings
    // half read.
    if (cocos2d::parseJson(document, text).IsError() || !document.IsObject())
        return false;

    // Gesture mode follows the setting only here; SetFinger changes the number alone.
    if (readInt(document, "finger", &finger))
        SetGesturesMode(finger != 0);
    // Each key is read on its own, so a missing or non-integer one leaves its member as it was, at
    // start the class default.
    readInt(document, "image", &image);
    readSwitch(document, "bIsOpenBgSound", &bIsOpenBgSound);
    readSwitch(document, "bIsOpenEffectSound", &bIsOpenEffectSound);
    readSwitch(document, "bIsOpenPeopleEffectSound", &bIsOpenPeopleEffectSound);
    readSwitch(document, "bIsOpenTTSSound", &bIsOpenTTSSound);
    readVolume(document, "BgSoundVolume", kMaximumSoundVolume, &BgSoundVolume);
    readVolume(document, "EffectSoundVolume", kMaximumSoundVolume, &EffectSoundVolume);
    readVolume(document, "PeopleEffectSoundVolume", kMaximumSoundVolume, &PeopleEffectSoundVolume);
    readInt(document, "WindowsSizeType", &WindowsSizeType);

    // The speech settings are read back too and handed to the speech
    // library, so they survive a restart.
    float speechVolume = TTSSoundVolume;
    int speed = TTSSpeed;
    int pitch = TTSPitch;
    readVolume(document, "TTSSoundVolume", kMaximumSpeechVolume, &speechVolume);
    readInt(document, "TTSSpeed", &speed);
    readInt(document, "TTSPitch", &pitch);
    // The setters bound the values and inform the speech library. The locals began as the current
    // settings, so a missing key just applies the current one again.
    SetTTSSoundVolume(speechVolume);
    SetTTSSpeed(speed);
    SetTTSPitch(pitch);
    return true;
}

void MusicManager::SaveSettingIni()
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    // The keys must match those in readSettingFile, and switches must be written as 1 or 0, since
    // readInt accepts only integers. The text is built from this list alone, so a new setting
    // needs an entry in both places.
    const std::pair<const char*, int> members[] = {
        {"finger", finger},
        {"image", image},
        {"bIsOpenBgSound", bIsOpenBgSound ? 1 : 0},
        {"bIsOpenEffectSound", bIsOpenEffectSound ? 1 : 0},
        {"bIsOpenPeopleEffectSound", bIsOpenPeopleEffectSound ? 1 : 0},
        {"bIsOpenTTSSound", bIsOpenTTSSound ? 1 : 0},
        {"BgSoundVolume", volumeTimesTen(BgSoundVolume)},
        {"EffectSoundVolume", volumeTimesTen(EffectSoundVolume)},
        {"PeopleEffectSoundVolume", volumeTimesTen(PeopleEffectSoundVolume)},
        {"TTSSoundVolume", volumeTimesTen(TTSSoundVolume)},
        {"TTSSpeed", TTSSpeed},
        {"TTSPitch", TTSPitch},
        {"WindowsSizeType", WindowsSizeType},
    };
    for (const auto& [key, value] : members) {
        writer.Key(key);
        writer.Int(value);
    }
    writer.EndObject();
    SaveFileText(buffer.GetString(), kSettingFile);
}

// Starts the track without consulting bIsOpenBgSound, then sets the volume so that it runs at the
// player's level.
void MusicManager::playBgMusic(const std::string& path, bool loop)
{
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    audio->playBackgroundMusic(path.c_str(), loop);
    audio->setBackgroundMusicVolume(BgSoundVolume);
    // A track the engine failed to start leaves the name empty.
    playingMusic = audio->isBackgroundMusicPlaying() ? path : std::string();
}

void MusicManager::preloadBgMusic(const std::string& path)
{
    SimpleAudioEngine::getInstance()->preloadBackgroundMusic(path.c_str());
}

void MusicManager::StopBgMusic()
{
    SimpleAudioEngine::getInstance()->stopBackgroundMusic(true);
    playingMusic.clear();
}

void MusicManager::StopAllEffect()
{
    SimpleAudioEngine::getInstance()->stopAllEffects();
}

void MusicManager::preloadEffect(const std::string& path)
{
    SimpleAudioEngine::getInstance()->preloadEffect(path.c_str());
}

void MusicManager::PlayEffect(const std::string& path)
{
    playEffectWhenOn(path, bIsOpenEffectSound, EffectSoundVolume);
}

void MusicManager::PlayPeopleEffect(const std::string& path)
{
    playEffectWhenOn(path, bIsOpenPeopleEffectSound, PeopleEffectSoundVolume);
}

// Shared path of both effect kinds. The last one played decides the loudness: a voice effect at
// 0.3 also turns a still sounding effect down from 0.6 to 0.3.
void MusicManager::playEffectWhenOn(const std::string& path, bool on, float volume)
{
    if (!on)
        return;
    // The audio engine has one effects volume: it now holds for every effect.
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    audio->playEffect(path.c_str(), false, 1.0f, 0.0f, 1.0f);
    audio->setEffectsVolume(volume);
}

// Only a start or a stop changes the name, so it remains after an unlooped track has run out.
std::string MusicManager::GetPlayingMusic()
{
    return playingMusic;
}

void MusicManager::SetBgSoundVolume(float volume)
{
    // A refused value leaves the old volume in force.
    if (!cocos2d::acceptFinite("MusicManager SetBgSoundVolume", {volume}))
        return;
    BgSoundVolume = boundedVolume(volume, kMaximumSoundVolume);
    SimpleAudioEngine::getInstance()->setBackgroundMusicVolume(BgSoundVolume);
}

void MusicManager::SetEffectSoundVolume(float volume)
{
    if (!cocos2d::acceptFinite("MusicManager SetEffectSoundVolume", {volume}))
        return;
    // Only stored: the engine hears of it with the next PlayEffect.
    EffectSoundVolume = boundedVolume(volume, kMaximumSoundVolume);
}

void MusicManager::SetPeopleEffectSoundVolume(float volume)
{
    if (!cocos2d::acceptFinite("MusicManager SetPeopleEffectSoundVolume", {volume}))
        return;
    PeopleEffectSoundVolume = boundedVolume(volume, kMaximumSoundVolume);
}

void MusicManager::SetTTSSoundVolume(float volume)
{
    if (!cocos2d::acceptFinite("MusicManager SetTTSSoundVolume", {volume}))
        return;
    // The member keeps the true value while the library gets at least 0.1. So 0 is stored as 0 but
    // sent as 1, which the adapter makes 10; 5.0 is sent as 50 and becomes 500.
    TTSSoundVolume = boundedVolume(volume, kMaximumSpeechVolume);
    // The library is never set quieter than 0.1; the adapter scales by 10 again.
    CPlatformAdaptManage::GetInstance()->SetPlayVolume(volumeTimesTen(std::max(TTSSoundVolume, 0.1f)));
}

void MusicManager::SetTTSSpeed(int value)
{
    // The bounded value is what is stored and sent, so both agree; unlike the volume it is not
    // scaled.
    TTSSpeed = boundedSpeechParameter(TTS_PARAM_SPEED, value);
    CPlatformAdaptManage::GetInstance()->SetPlaySpeed(TTSSpeed);
}

void MusicManager::SetTTSPitch(int value)
{
    TTSPitch = boundedSpeechParameter(TTS_PARAM_PITCH, value);
    CPlatformAdaptManage::GetInstance()->SetPlayPitch(TTSPitch);
}

// Switching off stops the music and forgets its name; switching on restarts nothing, so the caller
// must call playBgMusic.
void MusicManager::SetIsOpenBgSound(bool on)
{
    bIsOpenBgSound = on;
    if (!on) {
        SimpleAudioEngine::getInstance()->stopBackgroundMusic(true);
        playingMusic.clear();
    }
}
