/*
 * Shows the progress texts, the bar and the message boxes on a terminal or in plain output.
 * ExchangeTexts stores the texts and PaintBar the bar; on a tty PaintBar draws the line, otherwise
 * ExchangeTexts prints it, and ComposeLine builds both forms. A close signal only sets
 * g_closeRequested, which PollClose reports and MessageBox takes as a reason not to ask. Close
 * writes out what was held back and ends an open line.
 */
#include "launcher/TerminalView.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "launcher/WendrelTexts.h"

namespace {

constexpr int kBarCells = 30;
constexpr std::chrono::seconds kPlainLineInterval(1);

volatile sig_atomic_t g_closeRequested = 0;
// The actions found by WatchCloseSignals, put back by RestoreCloseSignals. There is one set for
// the process, so a second watching view must not be made while one lives: it would save
// OnCloseSignal as the previous action.
struct sigaction g_previous[3];
constexpr int kWatchedSignals[3] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnCloseSignal(int)
{
    g_closeRequested = 1;
}

void WatchCloseSignals()
{
    g_closeRequested = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &OnCloseSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a prompt waiting on input returns at once. A second signal
    // takes the default action, in case closing hangs.
    action.sa_flags = SA_RESETHAND;
    for (int i = 0; i < 3; ++i)
        sigaction(kWatchedSignals[i], &action, &g_previous[i]);
}

void RestoreCloseSignals()
{
    for (int i = 0; i < 3; ++i)
        sigaction(kWatchedSignals[i], &g_previous[i], nullptr);
}

// Steps of 1024: 1023 gives "1023 B", 1536 gives "1.5 KiB" and 1572864 gives "1.5 MiB".
std::string FormatSize(unsigned bytes)
{
    if (bytes < 1024)
        return FormatText("%u B", bytes);
    if (bytes < 1024u * 1024u)
        return FormatText("%.1f KiB", bytes / 1024.0);
    return FormatText("%.1f MiB", bytes / (1024.0 * 1024.0));
}

bool IsOkAnswer(const std::string& answer)
{
    // A bare Enter counts as OK; an answer not listed here counts as Cancel.
    return answer.empty() || answer == "y" || answer == "Y" || answer == "yes" || answer == "ok" || answer == "OK";
}

}  // namespace

CTerminalView::CTerminalView(FILE* out, FILE* in, const Options& options)
    : m_out(out), m_in(in), m_options(options)
{
}

CTerminalView::~CTerminalView()
{
    Close();
    if (m_bWatchSignals)
        RestoreCloseSignals();
}

std::unique_ptr<CTerminalView> CTerminalView::CreateForStdio()
{
    Options options;
    options.displayIsTty = ::isatty(STDOUT_FILENO) == 1;
    options.inputIsTty = ::isatty(STDIN_FILENO) == 1;
    auto view = std::make_unique<CTerminalView>(stdout, stdin, options);
    WatchCloseSignals();
    view->m_bWatchSignals = true;
    return view;
}

std::string CTerminalView::ComposeLine(bool withBar) const
{
    std::string line = m_strStatus;
    if (withBar) {
        // 326 is the full bar width that WendrelDlg.cpp paints with (kBarFullWidth), so both must
        // change together. A width of 163 gives 163 * 30 / 326 = 15 cells; a width above 326 stays
        // at 30, which keeps the number of dots from going negative.
        int cells = m_bar.width <= 0 ? 0 : static_cast<int>(std::min<long long>(static_cast<long long>(m_bar.width) * kBarCells / 326, kBarCells));
        line += " [" + std::string(static_cast<size_t>(cells), '#') + std::string(static_cast<size_t>(kBarCells - cells), '.') + "]";
    }
    line += std::string(" ") + WendrelText::kProgressLabel + m_strProgress;
    if (withBar) {
        line += " " + FormatSize(m_bar.received);
        if (m_bar.total > 0)
            line += " / " + FormatSize(m_bar.total);
    }
    line += std::string(" ") + WendrelText::kSpeedLabel + m_strSpeed;
    return line;
}

void CTerminalView::ExchangeTexts(const std::string& progress, const std::string& speed, const std::string& status)
{
    m_strProgress = progress;
    m_strSpeed = speed;
    m_strStatus = status;
    if (m_options.displayIsTty || (progress.empty() && speed.empty() && status.empty()))
        return;
    m_bPlainPending = true;
    // A new status shows at once; progress at most once a second.
    if (status != m_strLastStatusPrinted || Clock::now() - m_lastPlain >= kPlainLineInterval)
        PrintPlainLine();
}

void CTerminalView::PrintPlainLine()
{
    m_bPlainPending = false;
    std::string line = ComposeLine(false);
    if (line == m_strPrinted)
        return;
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
    m_strPrinted = line;
    m_strLastStatusPrinted = m_strStatus;
    m_lastPlain = Clock::now();
}

void CTerminalView::PaintBar(const CBarPaint& bar)
{
    m_bar = bar;
    if (!m_options.displayIsTty || m_strProgress.empty())
        return;
    std::string line = ComposeLine(true);
    // The same text is drawn again once a message box has ended the line.
    if (line == m_strDrawnLine && m_bLineOpen)
        return;
    // Back to the first column and erase to the end of the line, so a shorter text leaves nothing
    // of the longer one before it.
    std::fprintf(m_out, "\r\033[K%s", line.c_str());
    std::fflush(m_out);
    m_strDrawnLine = line;
    m_bLineOpen = true;
}

void CTerminalView::EndProgressLine()
{
    if (m_bLineOpen) {
        std::fputc('\n', m_out);
        m_bLineOpen = false;
    }
}

int CTerminalView::AskOkCancel()
{
    std::fprintf(m_out, "[OK/Cancel] ");
    std::fflush(m_out);
    char answer[64];
    if (!std::fgets(answer, sizeof(answer), m_in)) {
        // End of input or an interrupt: the question is not answered with yes.
        std::clearerr(m_in);
        std::fputc('\n', m_out);
        return IDCANCEL;
    }
    std::string text(answer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return IsOkAnswer(text) ? IDOK : IDCANCEL;
}

int CTerminalView::MessageBox(const std::string& text, const std::string& caption, UINT type)
{
    EndProgressLine();
    std::fprintf(m_out, "[%s] %s\n", caption.c_str(), text.c_str());
    bool okCancel = (type & MB_TYPEMASK) == MB_OKCANCEL;
    int answer;
    if (m_options.inputIsTty && !g_closeRequested) {
        if (okCancel) {
            answer = AskOkCancel();
        } else {
            std::fprintf(m_out, "[OK] ");
            std::fflush(m_out);
            char line[64];
            if (!std::fgets(line, sizeof(line), m_in))
                std::clearerr(m_in);
            answer = IDOK;
        }
    } else {
        answer = IDOK;
        // Without a close request and with the default limit of 3, the first three OK/Cancel
        // questions get OK and later ones Cancel; the count lasts as long as the view.
        if (okCancel && (g_closeRequested || m_nAutomaticOks >= m_options.automaticOkLimit))
            answer = IDCANCEL;
        else if (okCancel)
            ++m_nAutomaticOks;
        if (okCancel)
            std::fprintf(m_out, "-> %s\n", answer == IDOK ? "OK" : "Cancel");
    }
    std::fflush(m_out);
    return answer;
}

bool CTerminalView::PollClose()
{
    return m_bWatchSignals && g_closeRequested != 0;
}

void CTerminalView::Close()
{
    // Prints the texts ExchangeTexts held back within the last second, so the final progress is
    // not lost. A second call, as from the destructor after DestroyWindow, finds nothing left to
    // write.
    if (m_bPlainPending && !m_options.displayIsTty)
        PrintPlainLine();
    EndProgressLine();
    std::fflush(m_out);
}
