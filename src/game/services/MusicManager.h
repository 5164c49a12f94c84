#pragma once

#include "engine/base/Ref.h"

#include <string>

// The player's sound, speech and display settings, kept in "Setting.ini" in
// the program folder, and the game's music, effects and voice effects.
// Created once (getInstance) and never released in the game.
class MusicManager : public cocos2d::Ref
{
public:
    static MusicManager* getInstance();
    // Whether the singleton exists, without creating it.
    static bool hasInstance();

    ~MusicManager() override;

    // Reads "Setting.ini" into the members and applies the speech settings.
    void GetSettingIni();
    // Writes every member to "Setting.ini".
    void SaveSettingIni();

    void playBgMusic(const std::string& path, bool loop);
    void preloadBgMusic(const std::string& path);
    void StopBgMusic();
    void StopAllEffect();
    void preloadEffect(const std::string& path);
    // Plays while the effect switch is on, at the effect volume.
    void PlayEffect(const std::string& path);
    // Plays while the voice-effect switch is on, at the voice-effect volume.
    void PlayPeopleEffect(const std::string& path);
    std::string GetPlayingMusic();

    int GetFinger() const { return finger; }
    void SetFinger(int value) { finger = value; }
    int GetImage() const { return image; }
    void SetImage(int value) { image = value; }
    int GetWindowsSizeType() const { return WindowsSizeType; }
    void SetWindowsSizeType(int value) { WindowsSizeType = value; }

    // Volumes: background, effect and voice 0..1, speech 0..10; a value
    // outside becomes the nearest bound, a non-number 0.
    float GetBgSoundVolume() const { return BgSoundVolume; }
    void SetBgSoundVolume(float volume);
    float GetEffectSoundVolume() const { return EffectSoundVolume; }
    void SetEffectSoundVolume(float volume);
    float GetPeopleEffectSoundVolume() const { return PeopleEffectSoundVolume; }
    void SetPeopleEffectSoundVolume(float volume);
    float GetTTSSoundVomume() const { return TTSSoundVolume; }
    void SetTTSSoundVolume(float volume);
    // Speech speed and pitch, 0..10.
    int GetTTSSpeed() const { return TTSSpeed; }
    void SetTTSSpeed(int value);
    int GetTTSPitch() const { return TTSPitch; }
    void SetTTSPitch(int value);

    bool GetIsOpenBgSound() const { return bIsOpenBgSound; }
    void SetIsOpenBgSound(bool on);
    bool GetIsOpenEffectSound() const { return bIsOpenEffectSound; }
    void SetIsOpenEffectSound(bool on) { bIsOpenEffectSound = on; }
    bool GetIsOpenPeopleEffectSound() const { return bIsOpenPeopleEffectSound; }
    void SetIsOpenPeopleEffectSound(bool on) { bIsOpenPeopleEffectSound = on; }
    bool GetIsOpenTTSSound() const { return bIsOpenTTSSound; }
    void SetIsOpenTTSSound(bool on) { bIsOpenTTSSound = on; }

private:
    MusicManager();
    // Reads "Setting.ini" into the members; false, with every member
    // unchanged, when its text is not a JSON object (empty, unreadable, damaged).
    bool readSettingFile();
    // Plays without loop at pitch 1, pan 0, gain 1 when `on`, then sets the
    // effects volume.
    void playEffectWhenOn(const std::string& path, bool on, float volume);

    int finger = 0;
    int image = 1;
    float BgSoundVolume = 0.2f;
    float EffectSoundVolume = 0.6f;
    float PeopleEffectSoundVolume = 0.6f;
    float TTSSoundVolume = 5.0f;
    int TTSSpeed = 5;
    int TTSPitch = 5;
    bool bIsOpenBgSound = true;
    bool bIsOpenEffectSound = true;
    bool bIsOpenPeopleEffectSound = true;
    bool bIsOpenTTSSound = true;
    int WindowsSizeType = 1;
    std::string playingMusic;
};
