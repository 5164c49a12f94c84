/*
 * Checks the speech text filter and the platform adapter that sits between the game and the speech
 * library, clipboard and process starter. Text handed to a Play method is filtered by
 * FormatSpeechPercent on its way to the library, while LastSpokenText records it unfiltered.
 * Gesture mode, the noRecord flag and the speech handle decide separately whether it is spoken and
 * whether it is recorded. A recording backend stands behind the adapter, so the tests read back
 * the calls it made and the handle they carried. Gesture mode and LastSpokenText are globals,
 * which the fixture resets before and after each of its tests.
 */
#include "game/services/PlatformAdaptManage.h"

#include "AdapterFixture.h"
#include "game/services/GestureMode.h"
#include "platform/Clipboard.h"
#include "platform/Process.h"
#include "platform/ProgramPaths.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <random>
#include <gtest/gtest.h>

using platform::speech::RecordingTtsBackend;

namespace {

using Adapter = TestAdapter;

// Both resets are needed on either side: a leftover gesture mode would turn silent cases into
// spoken ones, and a leftover LastSpokenText would look like a record.
class PlatformAdaptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGesturesMode(false);
        LastSpokenText.clear();
    }
    void TearDown() override
    {
        SetGesturesMode(false);
        LastSpokenText.clear();
    }
};

// The base class: no services, only records and logs.
class BareAdapter : public CPlatformAdaptManage
{
};

} // namespace

// The words for a percent sign go in front of the ASCII digits directly before it, and stay in
// place if there are none; digits after the sign do not move. Signs are handled from left to right
// on the text as changed so far. In "12%3%" the first step gives words, 12, 3 and a sign, so the
// second sign finds the run 123 and the result is words, words, 123.
TEST(FormatSpeechPercentTest, PercentSignsBecomeWordsBeforeTheirDigits)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    // The last two rows guard against byte mistakes: bytes above 127 are not digits, and a zero
    // byte neither ends the text nor counts as a digit. That row needs its explicit length, as a
    // plain literal would stop at the zero byte.
    const Case cases[] = {
        {"80%", kGbkPercent + "80"},
        {"HP 80%", "HP " + kGbkPercent + "80"},
        {"a%b", "a" + kGbkPercent + "b"},
        {"%", kGbkPercent},
        {"5%%", kGbkPercent + kGbkPercent + "5"},
        {"1%2%", kGbkPercent + kGbkPercent + "12"},
        {"", ""},
        {"none", "none"},
        {"%5", kGbkPercent + "5"},
        {"12%3%", kGbkPercent + kGbkPercent + "123"},
        {"1%%2%a3%", kGbkPercent + kGbkPercent + kGbkPercent + "12a" + kGbkPercent + "3"},
        {"x9 %7", "x9 " + kGbkPercent + "7"},
        {"\xB0\xD9%1", "\xB0\xD9" + kGbkPercent + "1"},
        {std::string("0\0%", 3), std::string("0\0", 2) + kGbkPercent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSpeechPercent(c.in), c.out) << c.in;
}

namespace {

// The filter step by step: remove the first '%', put the words before the
// digits in front of it, search again from the start.
std::string stepwisePercentModel(std::string text)
{
    // A slow but plain reference for the real filter. It ends because a pass removes one sign and
    // the inserted words contain none. After the erase, the character before index i is the one
    // that stood before the sign, so the digit walk starts there.
    for (size_t i = text.find('%'); i != std::string::npos; i = text.find('%')) {
        text.erase(i, 1);
        size_t start = i;
        while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
            --start;
        text.insert(start, kGbkPercent);
    }
    return text;
}

// Counts only processor time of this thread, so waiting and other load on the machine disturb the
// cost test less than wall time would.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

TEST(FormatSpeechPercentTest, AgreesWithTheStepwiseFilterOnRandomTexts)
{
    // With a fixed seed, and % in place of a library distribution, the same texts come up on each
    // run, so a failure can be repeated.
    const unsigned seed = 20261216;
    std::mt19937 random(seed);
    // Weighted towards trouble: the sign appears twice to make runs of signs likely, '/' and '0'
    // sit on both sides of the lower digit bound, and two bytes are negative where char is signed.
    const char alphabet[] = {'%', '%', '0', '7', '9', 'a', ' ', '\xB0', '\xAE', '/'};
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 24, ' ');
        for (char& c : text)
            c = alphabet[random() % sizeof alphabet];
        ASSERT_EQ(FormatSpeechPercent(text), stepwisePercentModel(text)) << "seed " << seed << ", text " << text;
    }
}

// A megabyte of '%' costs about sixteen times what 64 KiB cost, not 256
// times: the filter's work grows with the text, not with its square.
TEST(FormatSpeechPercentTest, AMegabyteOfPercentSignsIsLinearWork)
{
    auto cost = [](size_t size) {
        const std::string text(size, '%');
        double best = 1e9;
        // The best of three runs discards one-off delays. The lower limit on the result keeps the
        // ratio below from dividing by zero.
        for (int run = 0; run < 3; ++run) {
            const double start = threadCpuSeconds();
            const std::string spoken = FormatSpeechPercent(text);
            best = std::min(best, threadCpuSeconds() - start);
            EXPECT_EQ(spoken.size(), size * kGbkPercent.size());
        }
        return std::max(best, 1e-6);
    };
    const double small = cost(64 << 10);
    const double large = cost(1 << 20);
    // The large text is 16 times the small one, so linear work gives a ratio near 16 and quadratic
    // work near 256. The bound 64 leaves a factor of four on both sides.
    EXPECT_LT(large / small, 64.0) << "64 KiB: " << small << " s, 1 MiB: " << large << " s";
}

// Without gesture mode, PlayTts and PlayTtsCache do nothing, not even record, while PlayTtsSpecial
// ignores the mode. A zero handle silences speech but does not stop the recording, and noRecord
// stops the recording but not the speech. The cached form speaks with "Async:" where the others
// use "StopAll:".
TEST_F(PlatformAdaptTest, GestureModeOperationRecordAndHandleMatrix)
{
    enum Op { Tts, Cache, Special };
    struct Case
    {
        bool gestures;
        Op op;
        bool noRecord;
        TTS_HANDLE handle;
        const char* spoken; // "" for silence
        bool records;
    };
    const Case cases[] = {
        {false, Tts, false, 1, "", false},          {false, Tts, true, 1, "", false},
        {false, Cache, false, 1, "", false},        {false, Special, false, 1, "StopAll:", true},
        {false, Special, true, 1, "StopAll:", false}, {true, Tts, false, 1, "StopAll:", true},
        {true, Tts, true, 1, "StopAll:", false},    {true, Cache, false, 1, "Async:", true},
        {true, Special, false, 1, "StopAll:", true}, {true, Tts, false, 0, "", true},
        {true, Cache, false, 0, "", true},          {false, Special, false, 0, "", true},
        {true, Special, true, 0, "", false},
    };
    for (const Case& c : cases) {
        Adapter a(c.handle);
        SetGesturesMode(c.gestures);
        // A non-empty marker, so that an untouched record can be told from one that was cleared.
        LastSpokenText = "before";
        const std::string text = "HP 8%";
        switch (c.op) {
        case Tts: a.adapter->PlayTts(text, c.noRecord); break;
        case Cache: a.adapter->PlayTtsCache(text); break;
        case Special: a.adapter->PlayTtsSpecial(text, c.noRecord); break;
        }
        std::vector<std::string> expected;
        // The spoken text is the filtered one, with the words before the 8, whereas the record
        // below must equal the raw "HP 8%".
        if (*c.spoken)
            expected.push_back(c.spoken + ("HP " + kGbkPercent + "8"));
        std::string label = std::to_string(c.gestures) + "/" + std::to_string(c.op) + "/" +
                            std::to_string(c.noRecord) + "/" + std::to_string(c.handle);
        EXPECT_EQ(a.spoken(), expected) << label;
        EXPECT_EQ(LastSpokenText, c.records ? text : "before") << label;
    }
}

// Here the argument is the very global that PlayTts records into, as when the last text is
// repeated. Clearing or overwriting it before the argument has been used would lose the text.
TEST_F(PlatformAdaptTest, SpeakingLastSpokenTextItselfKeepsIt)
{
    Adapter a;
    SetGesturesMode(true);
    LastSpokenText = "again";
    a.adapter->PlayTts(LastSpokenText, false);
    EXPECT_EQ(LastSpokenText, "again");
    EXPECT_EQ(a.spoken(), std::vector<std::string>{"StopAll:again"});
}

// Without a text argument the two methods only announce themselves. They must not replace the
// clipboard contents, nor push out the last spoken text with their own words.
TEST_F(PlatformAdaptTest, ClipboardWordsWithoutTextOnlySpeak)
{
    Adapter a;
    platform::clipboard::reset();
    platform::clipboard::setContents(platform::clipboard::kText, "kept");
    SetGesturesMode(true);
    LastSpokenText = "last";
    a.adapter->CopyToClipboard();
    a.adapter->CopyAllClipboard();
    EXPECT_EQ(a.spoken(), (std::vector<std::string>{"StopAll:" + kGbkCopy, "StopAll:" + kGbkAdd}));
    EXPECT_EQ(LastSpokenText, "last");
    EXPECT_EQ(platform::clipboard::contents(platform::clipboard::kText), "kept");
    platform::clipboard::reset();
}

// Only SetPlayVolume scales: 50 goes out as 500. INT_MAX times ten does not fit an int, and signed
// overflow is undefined in C++, so the result has to stop at INT_MAX. The other values pass
// unchanged, in call order and with the adapter's handle.
TEST_F(PlatformAdaptTest, SpeechParametersPassThroughWithVolumeTimesTen)
{
    Adapter a(9);
    EXPECT_TRUE(a.adapter->SetPlayVolume(50));
    a.adapter->SetPlayVolume(INT_MAX); // no overflow: the largest int
    a.adapter->SetPlaySpeed(7);
    a.adapter->SetPlayPitch(3);
    a.adapter->ChangePlaySpeed(1);
    a.adapter->ChangePlayVolume(0);
    a.adapter->ChangePlayPitch(1);
    a.adapter->ShowDlg(1);
    a.adapter->PlayTtsStop();
    TtsParamRange range = a.adapter->GetParamRange(TTS_PARAM_SPEED);
    EXPECT_EQ(range.maximum, 10);
    EXPECT_EQ(range.defaultValue, 5);

    const std::vector<std::string> expected = {
        "TTsSetPlayVolume 500", "TTsSetPlayVolume " + std::to_string(INT_MAX),
        "TTsSetPlaySpeed 7",    "TTsSetPlayPitch 3",
        "TTsChangePlaySpeed 1", "TTsChangePlayVolume 0",
        "TTsChangePlayPitch 1", "TTsShowCtrlDlg 1",
        "TTsStopSound",         "TTsGetParamRange 0",
    };
    EXPECT_EQ(a.callLines(), expected);
    for (const auto& call : a.speech->calls())
        EXPECT_EQ(call.handle, 9);
}

// Handle 0 blocks speaking only; setting parameters and stopping still go through with the 0 as
// handle.
TEST_F(PlatformAdaptTest, ZeroHandleStillReachesTheLibraryOutsideSpeaking)
{
    Adapter a(0);
    a.adapter->SetPlaySpeed(4);
    a.adapter->PlayTtsStop();
    ASSERT_EQ(a.speech->calls().size(), 2u);
    EXPECT_EQ(a.speech->calls()[0].handle, 0);
    EXPECT_EQ(a.speech->calls()[1].function, "TTsStopSound");
}

// A second Shutdown() must not close the library again. Speaking afterwards is silent but still
// recorded, just as with a zero handle.
TEST_F(PlatformAdaptTest, ShutdownClosesSpeechOnce)
{
    Adapter a(4);
    SetGesturesMode(true);
    a.adapter->Shutdown();
    a.adapter->Shutdown();
    EXPECT_EQ(a.speech->callsOf("TTsUninitialize").size(), 1u);
    a.adapter->PlayTts("after", false);
    EXPECT_TRUE(a.spoken().empty());
    EXPECT_EQ(LastSpokenText, "after");
}

TEST_F(PlatformAdaptTest, IdentityShellAndLauncher)
{
    Adapter a;
    std::string identity = a.adapter->sysIdentity();
    EXPECT_TRUE(identity.empty() || identity.size() == 17);
    EXPECT_EQ(a.adapter->IsSupported(), 1);

    auto starter = std::make_shared<platform::RecordingProcessStarter>();
    // Swaps in a recorder, so no launcher or browser is really started by the calls below.
    platform::setProcessStarter(starter);
    platform::setProgramFileOverride("/games/x/Orvane");
    EXPECT_FALSE(a.adapter->StartLauncher(""));
    EXPECT_TRUE(a.adapter->StartLauncher("http://h/s.exe"));
    EXPECT_FALSE(a.adapter->ShellOpen(""));
    EXPECT_TRUE(a.adapter->ShellOpen("http://h/page"));
    // Both overrides are undone before ASSERT_EQ, which leaves the test at once when it fails and
    // would carry them into later tests.
    platform::setProgramFileOverride("");
    platform::setProcessStarter(nullptr);

    // Four calls but two starts: an empty address is refused before anything is started. The
    // launcher is looked up in the folder of the running program and gets the address as its first
    // argument.
    ASSERT_EQ(starter->starts().size(), 2u);
    EXPECT_EQ(starter->starts()[0].program, "/games/x/Wendrel");
    EXPECT_EQ(starter->starts()[0].arguments, (std::vector<std::string>{"http://h/s.exe", "MelvarAutoUpdate"}));
    EXPECT_EQ(starter->starts()[1].program, "xdg-open");
    EXPECT_EQ(starter->starts()[1].arguments, std::vector<std::string>{"http://h/page"});
}

// Unlike the speech adapter, the base PlayTts records even with gesture mode off, which is how the
// fixture leaves it. PlayTtsSpecial does not record here although noRecord is false.
TEST_F(PlatformAdaptTest, BaseClassRecordsAndLogs)
{
    BareAdapter bare;
    LogCapture log;
    bare.PlayTts("t", false);
    EXPECT_EQ(LastSpokenText, "t");
    bare.PlayTts("u", true);
    bare.PlayTtsSpecial("v", false);
    EXPECT_EQ(LastSpokenText, "t");
    bare.PlayTtsCache("w");
    EXPECT_EQ(LastSpokenText, "w");
    EXPECT_EQ(bare.sysIdentity(), "");
    bare.ShowDlg(1);
    EXPECT_FALSE(bare.SetPlaySpeed(1));
    EXPECT_FALSE(bare.SetPlayVolume(1));
    EXPECT_FALSE(bare.SetPlayPitch(1));
    EXPECT_FALSE(bare.ChangePlaySpeed(1));
    EXPECT_EQ(bare.GetParamRange(0).maximum, 0);
    EXPECT_EQ(bare.IsSupported(), 0);
    EXPECT_FALSE(bare.StartLauncher("x"));
    bare.CopyToClipboard("text"); // speaks through the base PlayTts: never records
    EXPECT_EQ(LastSpokenText, "w");
    const std::vector<std::string> expected = {
        "sysIdentity base class", "CPlatformAdaptManage::ShowDlg base class",
        "CPlatformAdaptManage::SetPlaySpeed base class", "CPlatformAdaptManage::SetPlayVolume base class",
        "CPlatformAdaptManage::SetPlayPitch base class"};
    // An exact comparison, so it also shows that the remaining calls, such as ChangePlaySpeed,
    // GetParamRange and StartLauncher, log nothing.
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(PlatformAdaptTest, SingletonIsCreatedOnceOverTheSpeechLibrary)
{
    CPlatformAdaptManage* first = CPlatformAdaptManage::GetInstance();
    EXPECT_EQ(CPlatformAdaptManage::GetInstance(), first);
    // The base class answers 0, so the 1 shows that the singleton is a derived adapter.
    EXPECT_EQ(first->IsSupported(), 1);
}
