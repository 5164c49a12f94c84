// The dialog on a terminal. On a tty: one progress line redrawn in place with a
// bar, percent, size and speed. Otherwise: plain progress lines, at most one a
// second. Message boxes become prompts answered from standard input when it is a
// tty; without one they take a default answer, and an automatic OK to an
// OK/Cancel question is given at most a few times, so that nothing loops for ever.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "launcher/WendrelView.h"

class CTerminalView : public IWendrelView {
public:
    struct Options {
        bool displayIsTty = false;
        bool inputIsTty = false;
        int automaticOkLimit = 3;
    };

    CTerminalView(FILE* out, FILE* in, const Options& options);
    ~CTerminalView() override;

    // Standard output and input, with interrupt and hang-up signals closing the window.
    static std::unique_ptr<CTerminalView> CreateForStdio();

    void ExchangeTexts(const std::string& progress, const std::string& speed, const std::string& status) override;
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override;
    void NotifyIcon(UINT operation, const NOTIFYICONDATA& data) override {}
    void PaintBar(const CBarPaint& bar) override;
    bool PollClose() override;
    void Close() override;

private:
    using Clock = std::chrono::steady_clock;

    std::string ComposeLine(bool withBar) const;
    void EndProgressLine();
    void PrintPlainLine();
    int AskOkCancel();

    FILE* m_out;
    FILE* m_in;
    Options m_options;
    bool m_bWatchSignals = false;
    int m_nAutomaticOks = 0;

    std::string m_strProgress;
    std::string m_strSpeed;
    std::string m_strStatus;
    CBarPaint m_bar;
    std::string m_strDrawnLine;  // the tty line as last drawn
    bool m_bLineOpen = false;    // the cursor stands at the end of a progress line
    std::string m_strPrinted;    // the last plain line printed
    bool m_bPlainPending = false;
    Clock::time_point m_lastPlain;
    std::string m_strLastStatusPrinted;
};
