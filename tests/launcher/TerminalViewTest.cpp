// The terminal screen: prompts with and without a tty, plain lines and the
// redrawn progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/TerminalView.h"
#include "launcher/WendrelTexts.h"

namespace {

// A view writing into a temporary file, reading from a fixed input text.
class TerminalViewTest : public ::testing::Test {
protected:
    // The view is a local of the test body, so it is gone before its streams are closed here. m_in
    // is still null if a test never called MakeView, and fclose must not be given a null pointer.
    void TearDown() override
    {
        if (m_in)
            std::fclose(m_in);
        std::fclose(m_out);
    }

    CTerminalView MakeView(bool displayIsTty, bool inputIsTty, const char* input = "")
    {
        // The input is kept in a member because fmemopen reads straight from this buffer, which
        // must stay in place and unchanged while the view reads.
        m_input = input;
        m_in = fmemopen(&m_input[0], m_input.size(), "r");
        CTerminalView::Options options;
        options.displayIsTty = displayIsTty;
        options.inputIsTty = inputIsTty;
        return CTerminalView(m_out, m_in, options);
    }

    // Returns all that was written since the test began, not just what is new since the last call,
    // so counts taken from it are cumulative.
    std::string Output()
    {
        std::fflush(m_out);
        std::string text;
        std::rewind(m_out);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), m_out)) > 0)
            text.append(buffer, n);
        // Back to the end, so the view's next write appends; C also requires a reposition between
        // reading and writing the same stream.
        std::fseek(m_out, 0, SEEK_END);
        return text;
    }

    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        // Moving on by one character, not by the length of the part, would count overlapping
        // matches too.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

    FILE* m_out = std::tmpfile();
    FILE* m_in = nullptr;
    std::string m_input;
};

TEST_F(TerminalViewTest, WithoutTtyOkCancelIsAnsweredOkAtMostThreeTimes)
{
    CTerminalView view = MakeView(false, false);
    std::vector<int> answers;
    for (int i = 0; i < 5; ++i)
        answers.push_back(view.MessageBox(WendrelText::kResumePrompt, WendrelText::kResumeCaption, MB_OKCANCEL));
    EXPECT_EQ(answers, (std::vector<int>{IDOK, IDOK, IDOK, IDCANCEL, IDCANCEL}));
    // A plain MB_OK box is still answered IDOK after the three automatic OKs are used up.
    EXPECT_EQ(view.MessageBox("x", "Wendrel", MB_OK), IDOK);

    std::string out = Output();
    EXPECT_EQ(Count(out, "[更新] \r\n是否尝试继续下载！\r\n\n"), 5u);
    EXPECT_EQ(Count(out, "-> OK\n"), 3u);
    EXPECT_EQ(Count(out, "-> Cancel\n"), 2u);
    EXPECT_NE(out.find("[Wendrel] x\n"), std::string::npos);
}

TEST_F(TerminalViewTest, TtyInputAnswersThePrompts)
{
    // Four lines serve five prompts: empty, "n", "ok" and "cancel" answer the first four, and the
    // fifth meets the end of input.
    CTerminalView view = MakeView(false, true, "\nn\nok\ncancel\n");
    std::vector<int> answers;
    for (int i = 0; i < 5; ++i)
        answers.push_back(view.MessageBox(WendrelText::kResumePrompt, WendrelText::kResumeCaption, MB_OKCANCEL));
    // Enter means OK; the end of input never means yes.
    EXPECT_EQ(answers, (std::vector<int>{IDOK, IDCANCEL, IDOK, IDCANCEL, IDCANCEL}));
    EXPECT_EQ(Count(Output(), "[OK/Cancel] "), 5u);
}

TEST_F(TerminalViewTest, PlainLinesShowStatusAtOnceAndProgressAtMostOnceASecond)
{
    CTerminalView view = MakeView(false, false);
    view.ExchangeTexts("", "", "");
    EXPECT_EQ(Output(), "");
    view.ExchangeTexts("1% (1/1)", "0KB/秒", "正在更新文件....");
    view.ExchangeTexts("2% (1/1)", "0KB/秒", "正在更新文件....");
    std::string out = Output();
    // The second call differs only in its progress and follows at once, so it is held back and one
    // line is out.
    EXPECT_EQ(Count(out, "\n"), 1u);
    EXPECT_NE(out.find("正在更新文件.... 下载进度：1% (1/1)"), std::string::npos);
    EXPECT_NE(out.find("下载速率：0KB/秒"), std::string::npos);

    // A changed status is written at once, even within the same second.
    view.ExchangeTexts("100% (1/0)", "0KB/秒", "下载文件成功 [OrvaneAutoUpdate]");
    EXPECT_NE(Output().find("下载文件成功 [OrvaneAutoUpdate] 下载进度：100% (1/0)"), std::string::npos);
    view.ExchangeTexts("100% (1/0)", "1KB/秒", "下载文件成功 [OrvaneAutoUpdate]");
    view.Close();  // the held-back line comes out at the end
    EXPECT_NE(Output().find("下载速率：1KB/秒\n"), std::string::npos);
    EXPECT_EQ(Count(Output(), "\r"), 0u);
}

TEST_F(TerminalViewTest, TtyRedrawsOneLineWithABarThatNeverOverflows)
{
    CTerminalView view = MakeView(true, false);
    view.ExchangeTexts("50% (1/1)", "12KB/秒", "正在更新文件....");
    EXPECT_EQ(Output(), "");  // drawn at the next paint
    CBarPaint bar;
    bar.width = 163;
    bar.received = 512 * 1024;
    bar.total = 1024 * 1024;
    view.PaintBar(bar);
    std::string out = Output();
    // rfind with position 0 matches only at the start, so the redraw must begin by returning the
    // cursor and erasing the line.
    EXPECT_EQ(out.rfind("\r\033[K", 0), 0u);
    EXPECT_NE(out.find("[" + std::string(15, '#') + std::string(15, '.') + "]"), std::string::npos);
    EXPECT_NE(out.find("512.0 KiB / 1.0 MiB"), std::string::npos);
    view.PaintBar(bar);
    EXPECT_EQ(Output(), out);  // nothing changed, nothing drawn
    // Three times the width that filled 15 cells would give 45; the bar stops at its 30, though
    // received and total still say half.
    bar.width = 489;
    view.PaintBar(bar);
    EXPECT_NE(Output().find("[" + std::string(30, '#') + "]"), std::string::npos);
    view.Close();
    EXPECT_EQ(Output().back(), '\n');
}

}  // namespace
