#include "launcher/DovrinThread.h"

#include <system_error>

void CManualResetEvent::Set()
{
    // Notify under the lock: a waiter may destroy the event as soon as it sees the flag.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSignalled = true;
    m_changed.notify_all();
}

void CManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSignalled = false;
}

void CManualResetEvent::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bSignalled; });
}

CDovrinThread::~CDovrinThread()
{
    // A thread still held here has finished its body (the derived class waited);
    // join it so that it is not left running against a destroyed object.
    if (std::thread* thread = m_hThread.exchange(nullptr)) {
        if (thread->joinable())
            thread->join();
        delete thread;
    }
}

bool CDovrinThread::Start()
{
    std::lock_guard<std::mutex> lock(m_handleLock);
    if (m_hThread.load() == nullptr) {
        // Reset before the thread exists, so a body that ends at once leaves it signalled.
        m_doneEvent.Reset();
        try {
            auto* thread = new std::thread(&CDovrinThread::ThreadRoutine, this);
            m_threadId = thread->get_id();
            m_hThread.store(thread);
        } catch (const std::system_error&) {
            m_doneEvent.Set();
        }
    } else {
        m_doneEvent.Reset();
    }
    return m_hThread.load() != nullptr;
}

void CDovrinThread::Wait()
{
    m_doneEvent.Wait();
    std::thread* thread;
    {
        std::lock_guard<std::mutex> lock(m_handleLock);
        // Only one caller gets the thread to join.
        thread = m_hThread.exchange(nullptr);
    }
    if (thread) {
        thread->join();
        delete thread;
    }
}

void CDovrinThread::ThreadRoutine(CDovrinThread* self)
{
    self->Run();
    self->m_doneEvent.Set();
}
