/*
 * Drives the settings and sound manager through its singleton and checks what it leaves in
 * Setting.ini, in the gesture mode and in the call lists of the speech and audio recorders. The
 * settings file sits in a temp folder, because the fixture overrides the program path before a
 * manager is made. Loading happens when getInstance() makes the manager, so a test that needs
 * certain file contents must write them before its first getInstance() or go through restart().
 * Values then run from file to manager to library, with a different scale on each side. The
 * manager, the gesture mode, the engine and the recorders are process-wide, so SetUp and TearDown
 * reset them around the tests.
 */
#include "game/services/MusicManager.h"

#include "ServicesFixture.h"
#include "engine/platform/FileUtils.h"
#include "game/services/GestureMode.h"
#include "platform/ProgramPaths.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "support/KilledWriter.h"
#include "support/LogCapture.h"
#include "support/NamedPipe.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace {

// The exact bytes of a default file, member order included, since the tests compare whole files.
// Volumes are stored as whole tenths: BgSoundVolume 2 is read as 0.2 and TTSSoundVolume 50 as 5.0.
const std::string kDefaultSettings =
    "{\"finger\":0,\"image\":1,\"bIsOpenBgSound\":1,\"bIsOpenEffectSound\":1,\"bIsOpenPeopleEffectSound\":1,"
    "\"bIsOpenTTSSound\":1,\"BgSoundVolume\":2,\"EffectSoundVolume\":6,\"PeopleEffectSoundVolume\":6,"
    "\"TTSSoundVolume\":50,\"TTSSpeed\":5,\"TTSPitch\":5,\"WindowsSizeType\":1}";

// A program folder in a temp directory, fresh recorders, no MusicManager.
class MusicManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the first getInstance(): the manager looks for Setting.ini in the
        // folder of this program file. The file Orvane itself is not created; only its folder
        // counts.
        platform::setProgramFileOverride(dir.file("Orvane"));
        SetGesturesMode(false);
        CocosDenshion::SimpleAudioEngine::end(); // a fresh engine at full volume
        speechRecorder().clearCalls();
        audioRecorder().clearCalls();
        audioRecorder().setMusicStarts(true);
    }
    void TearDown() override
    {
        // The check matters because getInstance() would otherwise make a manager, and write a
        // settings file, just to release it.
        if (MusicManager::hasInstance())
            MusicManager::getInstance()->release();
        platform::setProgramFileOverride("");
        SetGesturesMode(false);
    }

    // Gives the raw bytes, without line end conversion. A missing file and an empty one both give
    // "", so a comparison with a full text fails for either.
    std::string settingsFile() const
    {
        std::ifstream in(dir.file("Setting.ini"), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // A new manager over the settings file as it is now.
    MusicManager* restart()
    {
        if (MusicManager::hasInstance())
            MusicManager::getInstance()->release();
        // Cleared between release and creation, so that afterwards the recorder holds just the
        // calls made while the new manager loads.
        speechRecorder().clearCalls();
        return MusicManager::getInstance();
    }
    // Renders a call as its function name and first value, with 0 when it has no values, for
    // example "TTsSetPlayVolume 750".
    std::vector<std::string> speechCalls() const
    {
        std::vector<std::string> lines;
        for (const auto& call : speechRecorder().calls())
            lines.push_back(call.function + " " + std::to_string(call.values.empty() ? 0 : call.values[0]));
        return lines;
    }

    TempDir dir;
};

} // namespace

TEST_F(MusicManagerTest, MissingFileIsWrittenWithTheDefaults)
{
    MusicManager* m = MusicManager::getInstance();
    EXPECT_EQ(MusicManager::getInstance(), m);
    EXPECT_EQ(settingsFile(), kDefaultSettings);
    EXPECT_FALSE(GetGesturesMode());
    EXPECT_EQ(m->GetTTSSoundVomume(), 5.0f);
    EXPECT_EQ(m->GetBgSoundVolume(), 0.2f);
    EXPECT_TRUE(m->GetIsOpenTTSSound());
    EXPECT_EQ(m->GetWindowsSizeType(), 1);
}

// FileUtils is another shared singleton, so its paths are saved first and put back at the end;
// otherwise later tests would search in a deleted temp folder.
TEST_F(MusicManagerTest, SearchPathsAfterConstruction)
{
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    const std::string savedWritable = files->getWritablePath();
    const std::vector<std::string> savedPaths = files->getSearchPaths();
    files->setWritablePath(dir.path() + "/w/");
    std::vector<std::string> before = files->getSearchPaths();

    MusicManager::getInstance();
    // Order decides which copy of a resource wins: the writable folder's res and the writable
    // folder itself go in front of the paths that were there, the program folder's res goes last.
    // The double slash arises because the writable path already ends in one, and the strings are
    // compared exactly.
    std::vector<std::string> expected = {dir.path() + "/w//res/", dir.path() + "/w/"};
    expected.insert(expected.end(), before.begin(), before.end());
    expected.push_back(dir.path() + "/res/");
    EXPECT_EQ(files->getSearchPaths(), expected);

    files->setSearchPaths(savedPaths);
    files->setWritablePath(savedWritable);
}

// Members absent from the file take their defaults in memory only. Loading a valid but partial
// file must not fill it up on disk.
TEST_F(MusicManagerTest, FingerAloneTurnsGestureModeOnAndKeepsTheFile)
{
    dir.write("Setting.ini", "{\"finger\":1}");
    MusicManager* m = MusicManager::getInstance();
    EXPECT_TRUE(GetGesturesMode());
    EXPECT_EQ(m->GetFinger(), 1);
    EXPECT_EQ(m->GetImage(), 1);
    EXPECT_EQ(m->GetEffectSoundVolume(), 0.6f);
    EXPECT_EQ(settingsFile(), "{\"finger\":1}");
}

// Two kinds of bad input are kept apart. A bad member inside a valid object falls back to its own
// default and the file stays as it is; text that is not a complete JSON object is replaced on disk
// by the defaults, with one log line.
TEST_F(MusicManagerTest, ReadRules)
{
    struct Case
    {
        std::string file;
        float bgVolume;
        int image;
        bool bgSwitch;
        bool replaced; // not a settings object: the defaults take its place
    };
    // Only whole numbers that fit a 32-bit int count: 7 gives 0.7, while 7.5, 7.0 and 2147483648,
    // one above the largest int, give the default 0.2. A number that fits but is out of range is
    // bounded instead, so 40 gives 1.0 and -3 gives 0.0. A bad member does not spoil its
    // neighbours, as image 3 beside a boolean volume shows.
    const Case cases[] = {
        {"{\"BgSoundVolume\":7}", 0.7f, 1, true, false},
        {"{\"BgSoundVolume\":7.5}", 0.2f, 1, true, false},
        {"{\"BgSoundVolume\":7.0}", 0.2f, 1, true, false},
        {"{\"BgSoundVolume\":2147483648}", 0.2f, 1, true, false},
        {"{\"BgSoundVolume\":\"x\"}", 0.2f, 1, true, false},
        {"{\"BgSoundVolume\":true,\"image\":3}", 0.2f, 3, true, false},
        {"{\"BgSoundVolume\":40}", 1.0f, 1, true, false},
        {"{\"BgSoundVolume\":-3}", 0.0f, 1, true, false},
        {"{\"image\":-2147483648,\"bIsOpenBgSound\":0}", 0.2f, INT32_MIN, false, false},
        {"{\"bIsOpenBgSound\":7}", 0.2f, 1, true, false},
        {"[{\"image\":5}]", 0.2f, 1, true, true},
        {"{\"image\":5", 0.2f, 1, true, true},
        {"", 0.2f, 1, true, true},
        {"17", 0.2f, 1, true, true},
        // A damaged file nested deeper than any settings: refused, never a crash.
        {std::string(300000, '['), 0.2f, 1, true, true},
        {"{\"image\":5,\"x\":" + std::string(300000, '{') + "}", 0.2f, 1, true, true},
    };
    for (const Case& c : cases) {
        // Keeps failure messages readable, as two of the texts are 300000 brackets long.
        const std::string shown = c.file.substr(0, 40);
        dir.write("Setting.ini", c.file);
        LogCapture log;
        // From the second case on, this also releases the previous manager after the new file was
        // written. The unchanged file expected below therefore also shows that release() does not
        // save the old settings over it.
        MusicManager* m = restart();
        EXPECT_FLOAT_EQ(m->GetBgSoundVolume(), c.bgVolume) << shown;
        EXPECT_EQ(m->GetImage(), c.image) << shown;
        EXPECT_EQ(m->GetIsOpenBgSound(), c.bgSwitch) << shown;
        EXPECT_EQ(settingsFile(), c.replaced ? kDefaultSettings : c.file) << shown;
        const std::string line = dir.file("Setting.ini") + " is empty or cannot be read; the default settings replace it";
        EXPECT_EQ(log.lines(), c.replaced ? std::vector<std::string>{line} : std::vector<std::string>{}) << shown;
    }
}

// Nearly all values differ from the defaults, so a member that is dropped on save or load shows up
// instead of being hidden by its default.
TEST_F(MusicManagerTest, SaveAndLoadRoundTripAllThirteenMembers)
{
    MusicManager* m = MusicManager::getInstance();
    m->SetFinger(1);
    m->SetImage(4);
    m->SetIsOpenBgSound(false);
    m->SetIsOpenEffectSound(false);
    m->SetIsOpenPeopleEffectSound(true);
    m->SetIsOpenTTSSound(false);
    // The saved form keeps one decimal and drops the rest: 0.26 becomes 2, where rounding would
    // give 3, and comes back as 0.2. The 0.9 below must still be saved as 9, although the nearest
    // float lies slightly under 0.9.
    m->SetBgSoundVolume(0.26f);
    m->SetEffectSoundVolume(0.9f);
    m->SetPeopleEffectSoundVolume(0.3f);
    m->SetTTSSoundVolume(7.5f);
    m->SetTTSSpeed(9);
    m->SetTTSPitch(2);
    m->SetWindowsSizeType(3);
    EXPECT_FALSE(GetGesturesMode()) << "SetFinger does not change gesture mode";
    m->SaveSettingIni();
    EXPECT_EQ(settingsFile(),
              "{\"finger\":1,\"image\":4,\"bIsOpenBgSound\":0,\"bIsOpenEffectSound\":0,"
              "\"bIsOpenPeopleEffectSound\":1,\"bIsOpenTTSSound\":0,\"BgSoundVolume\":2,\"EffectSoundVolume\":9,"
              "\"PeopleEffectSoundVolume\":3,\"TTSSoundVolume\":75,\"TTSSpeed\":9,\"TTSPitch\":2,"
              "\"WindowsSizeType\":3}");

    m = restart();
    // Gesture mode follows the finger member at load, not at SetFinger(), so it changes only with
    // the new manager.
    EXPECT_TRUE(GetGesturesMode());
    EXPECT_EQ(m->GetFinger(), 1);
    EXPECT_EQ(m->GetImage(), 4);
    EXPECT_FALSE(m->GetIsOpenBgSound());
    EXPECT_FALSE(m->GetIsOpenEffectSound());
    EXPECT_TRUE(m->GetIsOpenPeopleEffectSound());
    EXPECT_FALSE(m->GetIsOpenTTSSound());
    EXPECT_FLOAT_EQ(m->GetBgSoundVolume(), 0.2f);
    EXPECT_FLOAT_EQ(m->GetEffectSoundVolume(), 0.9f);
    EXPECT_FLOAT_EQ(m->GetPeopleEffectSoundVolume(), 0.3f);
    EXPECT_FLOAT_EQ(m->GetTTSSoundVomume(), 7.5f);
    EXPECT_EQ(m->GetTTSSpeed(), 9);
    EXPECT_EQ(m->GetTTSPitch(), 2);
    EXPECT_EQ(m->GetWindowsSizeType(), 3);
    // The restored speech settings reach the speech library at load.
    const std::vector<std::string> expected = {"TTsSetPlayVolume 750", "TTsSetPlaySpeed 9", "TTsSetPlayPitch 2"};
    EXPECT_EQ(speechCalls(), expected);

    // Saves and reloads within the same manager, which must work without a release in between.
    m->SaveSettingIni();
    m->GetSettingIni();
    EXPECT_EQ(m->GetTTSSpeed(), 9);
}

// A program killed while it saves leaves the settings it had or the new
// ones, whole; never an empty or cut file (the player would lose them all).
TEST_F(MusicManagerTest, SaveKilledAtAnyPointLeavesTheOldOrTheNewFileWhole)
{
    MusicManager* m = MusicManager::getInstance();
    // Builds the full text expected for one speed by swapping that single member in the defaults,
    // so a file mixed from two saves matches none of the texts.
    auto withSpeed = [](int speed) {
        std::string text = kDefaultSettings;
        const std::string member = "\"TTSSpeed\":5";
        return text.replace(text.find(member), member.size(), "\"TTSSpeed\":" + std::to_string(speed));
    };
    // The defaults belong in the list because a kill before the first save has finished leaves the
    // file that getInstance() wrote.
    const std::vector<std::string> whole = {kDefaultSettings, withSpeed(3), withSpeed(7)};
    const KilledWriterRuns runs = killWriterAtRandomPoints(
        [m](int turn) {
            // The speed alternates, so consecutive saves write different texts and a save has
            // something to replace.
            m->SetTTSSpeed(turn % 2 ? 3 : 7);
            m->SaveSettingIni();
        },
        [&]() -> ::testing::AssertionResult {
            const std::string text = settingsFile();
            if (std::find(whole.begin(), whole.end(), text) != whole.end())
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "left " << text.size() << " bytes: " << text;
        });
    // Guards against passing with hardly any kills tried.
    EXPECT_GE(runs.trials, 10);
}

// The library gets the volume times 100, but at least 10, while the manager keeps the bounded
// value without that floor. So 0.05 is stored as 0.05 and sent as 10 instead of 5, and 25 is
// bounded to 10 and sent as 1000.
TEST_F(MusicManagerTest, SpeechVolumeGoesToTheLibraryWithAFloor)
{
    MusicManager* m = MusicManager::getInstance();
    struct Case
    {
        float volume;
        float stored;
        int library;
    };
    const Case cases[] = {
        {0.05f, 0.05f, 10},
        {5.0f, 5.0f, 500},
        {0.0f, 0.0f, 10},
        {25.0f, 10.0f, 1000}, // values that are no finite number: VolumesThatAreNoFiniteNumbersAreRefusedAndNotSaved
        {-4.0f, 0.0f, 10},
    };
    for (const Case& c : cases) {
        speechRecorder().clearCalls();
        m->SetTTSSoundVolume(c.volume);
        EXPECT_EQ(m->GetTTSSoundVomume(), c.stored) << c.volume;
        EXPECT_EQ(speechCalls(), std::vector<std::string>{"TTsSetPlayVolume " + std::to_string(c.library)})
            << c.volume;
    }
    speechRecorder().clearCalls();
    // Speed and pitch are bounded to 0 to 10 before they go out, so the library sees 10 and 0, not
    // 99 and -1.
    m->SetTTSSpeed(99);
    m->SetTTSPitch(-1);
    EXPECT_EQ(m->GetTTSSpeed(), 10);
    EXPECT_EQ(m->GetTTSPitch(), 0);
    EXPECT_EQ(speechCalls(), (std::vector<std::string>{"TTsSetPlaySpeed 10", "TTsSetPlayPitch 0"}));
}

// The ranges differ: sound volumes end at 1, the speech volume at 10.
TEST_F(MusicManagerTest, OutOfRangeVolumesAreBoundedBeforeTheyAreStoredOrSaved)
{
    MusicManager* m = MusicManager::getInstance();
    m->SetBgSoundVolume(7.0f);
    m->SetEffectSoundVolume(-1.0f);
    m->SetTTSSoundVolume(12.0f);
    EXPECT_EQ(m->GetBgSoundVolume(), 1.0f);
    EXPECT_EQ(m->GetEffectSoundVolume(), 0.0f);
    EXPECT_EQ(m->GetTTSSoundVomume(), 10.0f);
}

// A volume that is no number (NaN, as a slider's 0/0 gives) or infinite is
// refused with a line, and the player's volume stays, also in the saved file.
TEST_F(MusicManagerTest, VolumesThatAreNoFiniteNumbersAreRefusedAndNotSaved)
{
    MusicManager* m = MusicManager::getInstance();
    m->SetBgSoundVolume(0.3f);
    m->SetEffectSoundVolume(0.4f);
    m->SetPeopleEffectSoundVolume(0.6f);
    m->SetTTSSoundVolume(7.0f);
    // NaN needs a check of its own because comparisons with it are false, so a plain range test
    // can let it through. The negative NaN is included because its sign must not show up in the
    // log text.
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        LogCapture log;
        m->SetBgSoundVolume(value);
        m->SetEffectSoundVolume(value);
        m->SetPeopleEffectSoundVolume(value);
        m->SetTTSSoundVolume(value);
        // isnan() has to be asked first: NaN > 0 is false, so a NaN would otherwise be labelled
        // "-inf".
        const std::string text = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
        const std::vector<std::string> expected = {
            "-----MusicManager SetBgSoundVolume: " + text + " is not a finite number; refused-----",
            "-----MusicManager SetEffectSoundVolume: " + text + " is not a finite number; refused-----",
            "-----MusicManager SetPeopleEffectSoundVolume: " + text + " is not a finite number; refused-----",
            "-----MusicManager SetTTSSoundVolume: " + text + " is not a finite number; refused-----"};
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(m->GetBgSoundVolume(), 0.3f);
        EXPECT_EQ(m->GetEffectSoundVolume(), 0.4f);
        EXPECT_EQ(m->GetPeopleEffectSoundVolume(), 0.6f);
        EXPECT_EQ(m->GetTTSSoundVomume(), 7.0f);
    }
    m->SaveSettingIni();
    EXPECT_NE(settingsFile().find("\"BgSoundVolume\":3,\"EffectSoundVolume\":4,\"PeopleEffectSoundVolume\":6,"
                                  "\"TTSSoundVolume\":70"),
              std::string::npos)
        << settingsFile();
}

// The engine has one volume for effects, so the manager sets the volume of the kind just played
// right after starting it: 0.5 for a plain effect, 0.25 for a voice. With its switch off, a kind
// reaches the engine with no call at all, which is why the list ends after four entries.
TEST_F(MusicManagerTest, EffectsFollowTheirSwitchesAndVolumes)
{
    MusicManager* m = MusicManager::getInstance();
    m->SetEffectSoundVolume(0.5f);
    m->SetPeopleEffectSoundVolume(0.25f);
    audioRecorder().clearCalls();
    m->PlayEffect("nowhere/a.wav");
    m->PlayPeopleEffect("nowhere/v.wav");
    m->SetIsOpenPeopleEffectSound(false);
    m->PlayPeopleEffect("nowhere/v.wav");
    m->SetIsOpenEffectSound(false);
    m->PlayEffect("nowhere/a.wav");
    const std::vector<std::string> expected = {
        "playEffect nowhere/a.wav loop=0 pitch=1 pan=0 gain=1", "setEffectsVolume 0.5",
        "playEffect nowhere/v.wav loop=0 pitch=1 pan=0 gain=1", "setEffectsVolume 0.25"};
    EXPECT_EQ(audioRecorder().calls(), expected);
}

TEST_F(MusicManagerTest, BackgroundMusicAndItsSwitch)
{
    MusicManager* m = MusicManager::getInstance();
    m->SetIsOpenBgSound(false);
    audioRecorder().clearCalls();
    m->playBgMusic("nowhere/song.mp3", true);
    EXPECT_EQ(m->GetPlayingMusic(), "nowhere/song.mp3") << "the switch is not consulted";
    // The engine, fresh from SetUp, is at volume 1; the manager's own 0.2 has to come after it, or
    // the music would stay at full volume.
    EXPECT_EQ(audioRecorder().calls(),
              (std::vector<std::string>{"playMusic nowhere/song.mp3 loop=1", "setMusicVolume 1",
                                        "setMusicVolume 0.2"}));
    // The switch is already off here. Setting it off again must still stop the music that
    // playBgMusic() started regardless, so the setter may not return early on an unchanged value.
    m->SetIsOpenBgSound(false);
    EXPECT_EQ(m->GetPlayingMusic(), "");
    EXPECT_EQ(audioRecorder().calls().back(), "stopMusic release=1");

    audioRecorder().setMusicStarts(false);
    m->playBgMusic("nowhere/song.mp3", false);
    EXPECT_EQ(m->GetPlayingMusic(), "") << "music that did not start is not remembered";
    audioRecorder().setMusicStarts(true);
    m->playBgMusic("nowhere/b.mp3", false);
    m->StopBgMusic();
    EXPECT_EQ(m->GetPlayingMusic(), "");

    audioRecorder().clearCalls();
    // The engine gets the volume as given, 0.26; the cut to tenths applies only to the saved file.
    m->SetBgSoundVolume(0.26f);
    m->preloadBgMusic("nowhere/p.mp3");
    m->preloadEffect("nowhere/e.wav");
    m->StopAllEffect();
    EXPECT_EQ(audioRecorder().calls(),
              (std::vector<std::string>{"setMusicVolume 0.26", "preloadMusic nowhere/p.mp3",
                                        "preloadEffect nowhere/e.wav", "stopAllEffects"}));
}

TEST_F(MusicManagerTest, UnwritableFolderKeepsTheDefaults)
{
    // The folder "missing" does not exist, so the settings can be neither read nor written, and
    // the manager must still come up with its defaults.
    platform::setProgramFileOverride(dir.file("missing/Orvane"));
    MusicManager* m = MusicManager::getInstance();
    EXPECT_EQ(m->GetTTSSpeed(), 5);
    EXPECT_FALSE(GetGesturesMode());
}

// A folder in place of the file can be opened on some systems but not read as a file. The defaults
// apply in memory and the folder must survive the attempt to replace it.
TEST_F(MusicManagerTest, SettingFileThatIsAFolderKeepsTheDefaults)
{
    std::filesystem::create_directory(dir.file("Setting.ini"));
    MusicManager* m = MusicManager::getInstance();
    EXPECT_EQ(m->GetBgSoundVolume(), 0.2f);
    EXPECT_EQ(m->GetWindowsSizeType(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("Setting.ini")));
}

TEST_F(MusicManagerTest, SettingFileThatIsAPipeIsNotWaitedOnAndTheDefaultsReplaceIt)
{
    // Stops the test if there is no pipe, since the defaults would then appear for a merely
    // missing file and prove nothing about pipes.
    ASSERT_TRUE(makeNamedPipe(dir.file("Setting.ini")));
    LogCapture log;
    MusicManager* m = nullptr;
    // Opening a pipe to read normally blocks until someone opens it to write, which would hang the
    // program at start. The load therefore runs under a helper that reports whether it came back
    // without such a wait.
    EXPECT_TRUE(returnsWithoutWaitingOnPipes([&] { m = MusicManager::getInstance(); }, {dir.file("Setting.ini")}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetBgSoundVolume(), 0.2f);
    EXPECT_EQ(m->GetTTSSpeed(), 5);
    EXPECT_TRUE(log.contains(dir.file("Setting.ini") + " is empty or cannot be read; the default settings replace it"));
    // The pipe itself must be gone, with a regular file in its place, rather than have the
    // defaults written into it.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("Setting.ini")));
    EXPECT_EQ(settingsFile(), kDefaultSettings);
}
