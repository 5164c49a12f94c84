// A window's message queue: messages posted from any thread, timers and a
// pending repaint, served to the owning (UI) thread in the order the desktop
// serves them: posted messages first, then the repaint, then a due timer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "launcher/WinDefs.h"

class CMessageWindow;
using HWND = CMessageWindow*;

enum class GetMessageResult { kMessage, kQuit, kIdle };

class CMessageWindow {
public:
    CMessageWindow() = default;
    CMessageWindow(const CMessageWindow&) = delete;
    CMessageWindow& operator=(const CMessageWindow&) = delete;

    // Any thread. Never blocks on the receiver.
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Posts several messages in order with one wake-up of the receiver.
    bool PostMessages(const MSG* messages, size_t count);

    // Owner thread only.
    void SetTimer(UINT id, unsigned elapseMs);
    void KillTimer(UINT id);
    void Invalidate();

    // Waits at most maxWait for the next message. kQuit when WM_QUIT is taken,
    // kIdle when nothing came in time.
    GetMessageResult GetMessage(MSG* msg, std::chrono::milliseconds maxWait);
    // Takes the next message without waiting; false when none is ready.
    bool PeekMessage(MSG* msg);

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    bool TakeNextLocked(MSG* msg, Clock::time_point now);
    Clock::time_point NextTimerDueLocked(Clock::time_point fallback) const;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<MSG> m_posted;
    std::map<UINT, Timer> m_timers;
    bool m_bPaintPending = false;
    bool m_bWaiting = false;
};
