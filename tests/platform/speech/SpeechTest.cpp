/*
 * Checks speech from the settings arithmetic up to real synthesis with espeak-ng. The settings and
 * dialog model are tested as plain values, and the C-style TTs functions against a recorder that
 * lists the calls reaching it. The synthesis tests hand the backend a sink that counts samples
 * instead of playing them, so lengths of speech stand in for what was said. Synthesis is
 * asynchronous: a count means something only after waitIdle has succeeded.
 */
#include "platform/speech/EspeakTtsBackend.h"
#include "platform/speech/RecordingTtsBackend.h"
#include "platform/speech/SapiInterface.h"
#include "platform/speech/TtsSettings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <mutex>
#include <string>

using namespace platform::speech;

namespace {

// "你好，世界" in GBK.
const std::string kGbkHello = "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7";

// Counts samples, and the samples since the last clear.
class CountingSink : public SpeechSink
{
public:
    // Counts and returns without playing, so playback does not slow synthesis. The non-zero flag
    // stays set once a sample that is not silence has arrived.
    void write(const int16_t* samples, size_t count, int rate) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _total += count;
        _sinceClear += count;
        _rate = rate;
        for (size_t i = 0; i < count; ++i)
            _nonZero = _nonZero || samples[i] != 0;
    }
    // Restarts only the count since the last clear. The total keeps growing, so differences of it
    // stay valid across an interruption.
    void clear() override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _sinceClear = 0;
        ++_clears;
    }
    size_t total() const { std::lock_guard<std::mutex> l(_mutex); return _total; }
    size_t sinceClear() const { std::lock_guard<std::mutex> l(_mutex); return _sinceClear; }
    int clears() const { std::lock_guard<std::mutex> l(_mutex); return _clears; }
    int rate() const { std::lock_guard<std::mutex> l(_mutex); return _rate; }
    bool nonZero() const { std::lock_guard<std::mutex> l(_mutex); return _nonZero; }

private:
    // Mutable so that the const getters can lock it too; they may be called while synthesis is
    // still writing.
    mutable std::mutex _mutex;
    size_t _total = 0;
    size_t _sinceClear = 0;
    int _clears = 0;
    int _rate = 0;
    bool _nonZero = false;
};

struct Espeak
{
    // The order of these members matters: the backend is built from the sink, and the handle comes
    // from the finished backend.
    std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
    EspeakTtsBackend backend{sink};
    TTS_HANDLE handle = backend.initialize(2);

    // Returns the samples one text adds to the total, so the backend must be idle beforehand or
    // earlier speech would be counted too. The total is used because an interrupting text may
    // clear the other count.
    size_t samplesFor(const std::string& gbk, bool interrupting = true)
    {
        size_t before = sink->total();
        if (interrupting)
            backend.speakInterrupting(handle, gbk);
        else
            backend.speakQueued(handle, gbk);
        EXPECT_TRUE(backend.waitIdle(std::chrono::seconds(20)));
        return sink->total() - before;
    }
};

} // namespace

TEST(TtsSettingsTest, MappingOntoEspeakRanges)
{
    struct Case
    {
        int value;
        int rate;
        int volume;
        int pitch;
    };
    // Each value goes through all three mappings, so 500 is mid-range for volume but beyond the
    // top for speed and pitch. Volume is divided by five (500 gives 100) and pitch multiplied by
    // ten (5 gives 50). Speed is not one straight line: 5 gives 175, where halfway between 80 and
    // 450 would be 265.
    const Case cases[] = {
        {-3, 80, 0, 0}, {0, 80, 0, 0}, {5, 175, 1, 50}, {10, 450, 2, 100}, {500, 450, 100, 100},
        {1000, 450, 200, 100}, {2000, 450, 200, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(espeakRateForSpeed(c.value), c.rate) << c.value;
        EXPECT_EQ(espeakVolumeForVolume(c.value), c.volume) << c.value;
        EXPECT_EQ(espeakPitchForPitch(c.value), c.pitch) << c.value;
    }
}

TEST(TtsSettingsTest, SetClampsAndChangeStopsAtTheBounds)
{
    TtsSettings s;
    EXPECT_EQ(s.value(TTS_PARAM_SPEED), 5);
    EXPECT_EQ(s.value(TTS_PARAM_VOLUME), 500);
    // An out-of-range value is clamped and still reported as success, whereas a step that cannot
    // move returns false.
    EXPECT_TRUE(s.set(TTS_PARAM_SPEED, 42));
    EXPECT_EQ(s.value(TTS_PARAM_SPEED), 10);
    EXPECT_FALSE(s.change(TTS_PARAM_SPEED, 1));
    EXPECT_TRUE(s.change(TTS_PARAM_SPEED, 0));
    EXPECT_EQ(s.value(TTS_PARAM_SPEED), 9);
    // The second argument is a direction, 1 up and 0 down. Speed moves by 1 and volume by 50, so
    // 500 becomes 550.
    EXPECT_TRUE(s.change(TTS_PARAM_VOLUME, 1));
    EXPECT_EQ(s.value(TTS_PARAM_VOLUME), 550);
    EXPECT_FALSE(s.set(7, 1));
    EXPECT_FALSE(s.change(7, 1));

    ControlDialogModel dialog;
    // Stepping back from the first control wraps to the last, and stepping forward from there
    // wraps to the first.
    dialog.tab(false);
    EXPECT_EQ(dialog.focus(), ControlDialogModel::kControlCount - 1);
    dialog.tab(true);
    EXPECT_EQ(dialog.focus(), 0);
}

TEST(SapiInterfaceTest, CallsReachTheChosenBackendWithTheirArguments)
{
    // The recorder hands out 7 as its handle, so seeing 7 below shows that the handle comes from
    // the backend.
    auto recorder = std::make_shared<RecordingTtsBackend>(7);
    setBackend(recorder);
    TTS_HANDLE h = TTsInitialize(2);
    EXPECT_EQ(h, 7);
    TTsSoundAsyncStopAll(h, "a");
    TTsSoundAsync(h, "b");
    TTsStopSound(h);
    EXPECT_EQ(TTsSetPlayVolume(h, 500), 1);
    EXPECT_EQ(TTsChangePlayPitch(h, 1), 1);
    // -1 is none of the expected results, so an output left unwritten would show.
    int lo = -1, hi = -1, def = -1;
    TTsGetParamRange(h, TTS_PARAM_VOLUME, &lo, &hi, &def);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1000);
    EXPECT_EQ(def, 500);
    EXPECT_EQ(TTsIsWindowVisible(h), 0);
    TTsShowCtrlDlg(h, 1);
    EXPECT_EQ(TTsIsWindowVisible(h), 1);
    TTsShowWindow(h, 0);
    EXPECT_EQ(TTsIsWindowVisible(h), 0);
    TTsTabCtrl(h, 1);
    EXPECT_NE(TTsGetParentHWnd(h), nullptr);
    TTsUninitialize(h);
    setBackend(nullptr);

    std::vector<std::string> names;
    for (const auto& c : recorder->calls())
        names.push_back(c.function);
    // Queries are listed along with commands, so an answer given without asking the backend would
    // break the sequence.
    const std::vector<std::string> expected = {
        "TTsInitialize", "TTsSoundAsyncStopAll", "TTsSoundAsync", "TTsStopSound", "TTsSetPlayVolume",
        "TTsChangePlayPitch", "TTsGetParamRange", "TTsIsWindowVisible", "TTsShowCtrlDlg", "TTsIsWindowVisible",
        "TTsShowWindow", "TTsIsWindowVisible", "TTsTabCtrl", "TTsGetParentHWnd", "TTsUninitialize"};
    EXPECT_EQ(names, expected);
    // Names are matched whole: TTsSoundAsyncStopAll was called as well but must not be counted
    // here.
    auto speaks = recorder->callsOf("TTsSoundAsync");
    ASSERT_EQ(speaks.size(), 1u);
    EXPECT_EQ(speaks[0].handle, 7);
    EXPECT_EQ(speaks[0].text, "b");
    EXPECT_EQ(recorder->callsOf("TTsInitialize")[0].values, std::vector<int>{2});
    EXPECT_EQ(recorder->parameter(TTS_PARAM_PITCH), 6);
}

TEST(EspeakSpeechTest, ChineseAndEnglishTextsProduceSamples)
{
    Espeak e;
    ASSERT_NE(e.handle, 0);
    // 1000 samples are about 45 ms at 22050 Hz, a low bar that shows speech was produced without
    // fixing its exact length.
    EXPECT_GT(e.samplesFor(kGbkHello), 1000u);
    EXPECT_GT(e.samplesFor("Hello world"), 1000u);
    EXPECT_EQ(e.sink->rate(), 22050);
    EXPECT_TRUE(e.sink->nonZero());
    EXPECT_EQ(e.samplesFor(""), 0u);
}

// The program's character-type locale stays what it was once speech starts
// and speaks (SDL names X windows through it).
TEST(EspeakSpeechTest, SpeakingLeavesTheProgramsCharacterLocale)
{
    // A null locale only asks for the current one. The answer is copied before the backend exists,
    // since later setlocale calls may overwrite it.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    Espeak e;
    ASSERT_NE(e.handle, 0);
    EXPECT_GT(e.samplesFor(kGbkHello), 1000u);
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

TEST(EspeakSpeechTest, QueuedSpeechFollowsAndInterruptingSpeechReplaces)
{
    Espeak e;
    ASSERT_NE(e.handle, 0);
    const std::string a = "The first sentence is rather long so that it is still being spoken.";
    const std::string b = "Second.";
    const std::string d = "Stop.";
    // Each text is first measured alone, to give the lengths that the combined runs are compared
    // with.
    size_t na = e.samplesFor(a);
    size_t nb = e.samplesFor(b);
    size_t nd = e.samplesFor(d);

    // espeak-ng varies a text's length by up to one 20-ms buffer, depending
    // on the text spoken before it; 50 ms of slack covers that.
    const double slack = e.sink->rate() * 0.05;
    // At 22050 Hz the slack is 1102.5 samples, so b must be longer than 2205 samples, or 100 ms.
    ASSERT_LT(slack, nb / 2.0); // so a dropped or extra b would show

    // Queued texts are all spoken, one after the other.
    e.backend.speakInterrupting(e.handle, a);
    e.backend.speakQueued(e.handle, b);
    ASSERT_TRUE(e.backend.waitIdle(std::chrono::seconds(20)));
    // The interrupting text restarted this count and the queued one must not, or only about nb
    // samples would remain.
    EXPECT_NEAR(double(e.sink->sinceClear()), double(na + nb), slack);

    // An interrupting text drops the queue and the rest of the current text.
    int clearsBefore = e.sink->clears();
    e.backend.speakQueued(e.handle, a);
    e.backend.speakQueued(e.handle, b);
    e.backend.speakQueued(e.handle, b);
    e.backend.speakInterrupting(e.handle, d);
    ASSERT_TRUE(e.backend.waitIdle(std::chrono::seconds(20)));
    // Exactly one clear: the three queued texts add none, and the interruption does not clear once
    // per dropped text.
    EXPECT_EQ(e.sink->clears(), clearsBefore + 1);
    EXPECT_NEAR(double(e.sink->sinceClear()), double(nd), slack);

    // Stop drops everything.
    e.backend.speakQueued(e.handle, a);
    e.backend.stop(e.handle);
    ASSERT_TRUE(e.backend.waitIdle(std::chrono::seconds(20)));
    // Only an upper bound can be tested, since how much of a is synthesised before the stop
    // depends on timing.
    EXPECT_LT(e.sink->sinceClear(), na);
}

TEST(EspeakSpeechTest, SpeedChangesTheLengthOfSpeech)
{
    Espeak e;
    ASSERT_NE(e.handle, 0);
    const std::string text = "Speed makes this shorter";
    ASSERT_TRUE(e.backend.setParameter(e.handle, TTS_PARAM_SPEED, 0));
    size_t slow = e.samplesFor(text);
    ASSERT_TRUE(e.backend.setParameter(e.handle, TTS_PARAM_SPEED, 10));
    size_t fast = e.samplesFor(text);
    // Speeds 0 and 10 map to rates 80 and 450, more than five times apart; asking for just over
    // twice the length leaves a wide margin.
    EXPECT_LT(fast * 2, slow);
}

TEST(EspeakSpeechTest, StaleHandlesAndTheDialogModel)
{
    Espeak e;
    ASSERT_NE(e.handle, 0);
    EXPECT_EQ(e.backend.initialize(2), e.handle); // one session
    // 0 is what the other tests take as a failed initialize, so it must not act on the open
    // session.
    EXPECT_FALSE(e.backend.setParameter(0, TTS_PARAM_SPEED, 3));
    EXPECT_FALSE(e.backend.isDialogVisible(e.handle));
    e.backend.showControlDialog(e.handle, 1);
    EXPECT_TRUE(e.backend.isDialogVisible(e.handle));
    e.backend.showDialogWindow(e.handle, 0);
    EXPECT_FALSE(e.backend.isDialogVisible(e.handle));

    // The handle variable keeps its old value, which makes it stale for the call below.
    e.backend.uninitialize(e.handle);
    size_t before = e.sink->total();
    e.backend.speakInterrupting(e.handle, "ignored");
    // Waiting gives a wrongly accepted text time to reach the sink before the totals are compared.
    EXPECT_TRUE(e.backend.waitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(e.sink->total(), before);
}
