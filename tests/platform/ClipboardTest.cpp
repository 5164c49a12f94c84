/*
 * Drives the clipboard through its cycle of open, empty, set, get and close, then through its
 * errors and its exchange with a mirror that stands for the desktop. Text travels in memory
 * blocks: a test allocates one, locks it to fill it, unlocks it and hands the handle to setData.
 * Opening takes over what the mirror reports, and a change made while open has reached the mirror
 * once close returns. setContents and contents reach the stored data without opening. The
 * clipboard and its mirror outlive a single test, so the fixture resets them around each one.
 */
#include "platform/Clipboard.h"

#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;

namespace {

class ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override { clipboard::reset(); }
    void TearDown() override
    {
        // A mirror left in place would be asked by the next test's open.
        clipboard::setMirror(nullptr);
        clipboard::reset();
    }

    // Returns an unlocked block that the caller owns until setData accepts it; the tests free a
    // block themselves only when setData refuses it.
    static MemoryHandle textBlock(const std::string& text)
    {
        // One byte more for the closing NUL, since the block is read back as a C string: "abc\r\n"
        // needs 6 bytes.
        MemoryHandle block = globalAlloc(text.size() + 1);
        std::memcpy(globalLock(block), text.c_str(), text.size() + 1);
        globalUnlock(block);
        return block;
    }
};

// The desktop as a test wants it: publishText collects what the clipboard sends out, and the
// fields say what the desktop holds. With the defaults it has no news, so opening leaves the
// clipboard's own text alone.
class FakeMirror : public clipboard::Mirror
{
public:
    void publishText(const std::string& gbk) override { published.push_back(gbk); }
    std::optional<std::string> fetchText() override { return outside; }
    bool holdsNoText() override { return outsideHoldsNoText; }

    std::vector<std::string> published;
    // Empty means no outside text to take over, which is not yet a reason to drop ours; that is
    // what outsideHoldsNoText says.
    std::optional<std::string> outside;
    bool outsideHoldsNoText = false;
};

} // namespace

TEST_F(ClipboardTest, SetAndGetTextWhileOpen)
{
    ASSERT_TRUE(clipboard::open());
    ASSERT_TRUE(clipboard::empty());
    MemoryHandle block = textBlock("abc\r\n");
    // Success returns the very handle that was passed in, failure returns null.
    EXPECT_EQ(clipboard::setData(clipboard::kText, block), block);
    EXPECT_TRUE(clipboard::isFormatAvailable(clipboard::kText));
    MemoryHandle got = clipboard::getData(clipboard::kText);
    // getData hands out the stored block itself, not a copy, so the test unlocks it but does not
    // free it.
    ASSERT_EQ(got, block);
    EXPECT_STREQ(static_cast<const char*>(globalLock(got)), "abc\r\n");
    globalUnlock(got);
    EXPECT_TRUE(clipboard::close());
    EXPECT_EQ(clipboard::contents(clipboard::kText), "abc\r\n");
}

TEST_F(ClipboardTest, CallsNeedTheClipboardOpen)
{
    EXPECT_FALSE(clipboard::empty());
    EXPECT_EQ(clipboard::lastError(), clipboard::kErrorClipboardNotOpen);
    MemoryHandle block = textBlock("x");
    EXPECT_EQ(clipboard::setData(clipboard::kText, block), nullptr);
    // The refused block was not taken over and still belongs to the test.
    globalFree(block);
    EXPECT_EQ(clipboard::getData(clipboard::kText), nullptr);
    EXPECT_FALSE(clipboard::close());
}

TEST_F(ClipboardTest, AnotherThreadCannotOpenWhileOpen)
{
    ASSERT_TRUE(clipboard::open());
    std::thread other([] {
        EXPECT_FALSE(clipboard::open());
        EXPECT_EQ(clipboard::lastError(), clipboard::kErrorAccessDenied);
    });
    // Joined before the close, so the clipboard is held during the whole attempt. The error number
    // is read on the thread whose call failed.
    other.join();
    EXPECT_TRUE(clipboard::close());
}

TEST_F(ClipboardTest, EmptyDropsEveryFormat)
{
    // Two formats are stored so that an empty which clears only the text would show.
    clipboard::setContents(clipboard::kBitmap, "pixels");
    clipboard::setContents(clipboard::kText, "t");
    ASSERT_TRUE(clipboard::open());
    ASSERT_TRUE(clipboard::empty());
    EXPECT_FALSE(clipboard::isFormatAvailable(clipboard::kText));
    EXPECT_FALSE(clipboard::isFormatAvailable(clipboard::kBitmap));
    clipboard::close();
}

TEST_F(ClipboardTest, InjectedFailuresHitOnceWithTheirErrorNumber)
{
    const clipboard::Operation ops[] = {clipboard::Operation::Open, clipboard::Operation::Empty,
                                        clipboard::Operation::GetData, clipboard::Operation::SetData,
                                        clipboard::Operation::Alloc, clipboard::Operation::Lock};
    for (clipboard::Operation op : ops) {
        // Some cases below leave the clipboard open; the reset keeps that out of the next round.
        clipboard::reset();
        clipboard::setContents(clipboard::kText, "t");
        // lastError must give back this number, so a failure for some other reason does not pass.
        clipboard::failNext(op, 1234);
        bool failed = false;
        MemoryHandle block = nullptr;
        switch (op) {
        case clipboard::Operation::Open: failed = !clipboard::open(); break;
        case clipboard::Operation::Empty: clipboard::open(); failed = !clipboard::empty(); break;
        case clipboard::Operation::GetData: clipboard::open(); failed = !clipboard::getData(clipboard::kText); break;
        case clipboard::Operation::SetData:
            clipboard::open();
            // Filling the block allocates and locks, but the armed failure waits for setData alone
            // and leaves those calls working.
            block = textBlock("n");
            failed = !clipboard::setData(clipboard::kText, block);
            globalFree(block);
            break;
        case clipboard::Operation::Alloc: failed = !globalAlloc(4); break;
        case clipboard::Operation::Lock:
            block = globalAlloc(4);
            failed = !globalLock(block);
            globalFree(block);
            break;
        }
        EXPECT_TRUE(failed) << static_cast<int>(op);
        EXPECT_EQ(clipboard::lastError(), 1234u) << static_cast<int>(op);
    }
    // Only the next call fails.
    clipboard::reset();
    clipboard::failNext(clipboard::Operation::Open, 5);
    EXPECT_FALSE(clipboard::open());
    EXPECT_TRUE(clipboard::open());
    clipboard::close();
}

TEST_F(ClipboardTest, MirrorTakesOverOutsideTextAndReceivesChanges)
{
    auto mirror = std::make_shared<FakeMirror>();
    clipboard::setMirror(mirror);
    mirror->outside = "from desktop";
    ASSERT_TRUE(clipboard::open());
    // Opening alone brought the outside text in; no getData was needed.
    EXPECT_EQ(clipboard::contents(clipboard::kText), "from desktop");
    EXPECT_TRUE(clipboard::close());
    EXPECT_TRUE(mirror->published.empty()); // nothing changed here

    ASSERT_TRUE(clipboard::open());
    clipboard::empty();
    // Accepted, so the block is the clipboard's now and is not freed here.
    clipboard::setData(clipboard::kText, textBlock("ours\r\n"));
    clipboard::close();
    // Emptying and setting are two changes, yet the mirror gets one text for the whole open and
    // close.
    ASSERT_EQ(mirror->published.size(), 1u);
    EXPECT_EQ(mirror->published[0], "ours\r\n");
}

TEST_F(ClipboardTest, APictureCopiedOnTheDesktopReplacesOurText)
{
    auto mirror = std::make_shared<FakeMirror>();
    clipboard::setMirror(mirror);
    clipboard::setContents(clipboard::kText, "ours\r\n");
    ASSERT_TRUE(clipboard::open()); // the desktop still holds no news
    EXPECT_TRUE(clipboard::isFormatAvailable(clipboard::kText));
    clipboard::close();

    // The desktop now reports something that is not text, so the next open has to drop our older
    // text.
    mirror->outsideHoldsNoText = true;
    ASSERT_TRUE(clipboard::open());
    EXPECT_FALSE(clipboard::isFormatAvailable(clipboard::kText));
    clipboard::close();
    // Neither setContents nor the dropping of our text counts as a change to publish.
    EXPECT_TRUE(mirror->published.empty());
}

TEST_F(ClipboardTest, SdlMirrorIsInactiveWithoutVideo)
{
    clipboard::SdlMirror mirror;
    EXPECT_FALSE(mirror.fetchText().has_value());
    EXPECT_FALSE(mirror.holdsNoText()) << "no desktop: nothing known of it";
    mirror.publishText("x"); // no effect and no crash without a desktop
}
