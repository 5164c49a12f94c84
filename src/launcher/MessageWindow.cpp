/*
 * Queues messages for the UI thread and hands them out one at a time. GetMessage and PeekMessage
 * both choose through TakeNextLocked; when nothing is ready GetMessage sleeps on m_wake until a
 * post, the earliest timer or its own deadline. One mutex guards the queue, the timers and both
 * flags, and the methods named Locked need their caller to hold it.
 */
#include "launcher/MessageWindow.h"

bool CMessageWindow::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{message, wParam, lParam};
    return PostMessages(&msg, 1);
}

bool CMessageWindow::PostMessages(const MSG* messages, size_t count)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.insert(m_posted.end(), messages, messages + count);
        // Read under the mutex: a receiver that is not waiting yet looks at the queue again before
        // it sleeps, so skipping the wake-up loses no message.
        wake = m_bWaiting;
    }
    // Only a waiting receiver needs the (costly) wake-up.
    if (wake)
        m_wake.notify_one();
    return true;
}

void CMessageWindow::SetTimer(UINT id, unsigned elapseMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto interval = std::chrono::milliseconds(elapseMs);
    m_timers[id] = Timer{interval, Clock::now() + interval};
}

void CMessageWindow::KillTimer(UINT id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers.erase(id);
}

void CMessageWindow::Invalidate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPaintPending = true;
}

bool CMessageWindow::TakeNextLocked(MSG* msg, Clock::time_point now)
{
    if (!m_posted.empty()) {
        *msg = m_posted.front();
        m_posted.pop_front();
        return true;
    }
    if (m_bPaintPending) {
        m_bPaintPending = false;
        *msg = MSG{WM_PAINT, 0, 0};
        return true;
    }
    auto due = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        // Strictly earlier wins, so of two timers due at the same moment the one with the lower id
        // goes first.
        if (it->second.due <= now && (due == m_timers.end() || it->second.due < due->second.due))
            due = it;
    }
    if (due == m_timers.end())
        return false;
    // Periods that passed while the queue was busy collapse into this one message.
    due->second.due = now + due->second.interval;
    *msg = MSG{WM_TIMER, due->first, 0};
    return true;
}

CMessageWindow::Clock::time_point CMessageWindow::NextTimerDueLocked(Clock::time_point fallback) const
{
    Clock::time_point next = fallback;
    for (const auto& timer : m_timers) {
        if (timer.second.due < next)
            next = timer.second.due;
    }
    return next;
}

GetMessageResult CMessageWindow::GetMessage(MSG* msg, std::chrono::milliseconds maxWait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const Clock::time_point giveUp = Clock::now() + maxWait;
    for (;;) {
        Clock::time_point now = Clock::now();
        if (TakeNextLocked(msg, now))
            return msg->message == WM_QUIT ? GetMessageResult::kQuit : GetMessageResult::kMessage;
        if (now >= giveUp)
            return GetMessageResult::kIdle;
        m_bWaiting = true;
        // Woken early or for nothing, the loop just looks again; only passing giveUp ends it
        // without a message.
        m_wake.wait_until(lock, NextTimerDueLocked(giveUp));
        m_bWaiting = false;
    }
}

bool CMessageWindow::PeekMessage(MSG* msg)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return TakeNextLocked(msg, Clock::now());
}
