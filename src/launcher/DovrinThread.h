// Base of every object that runs a body on a thread of its own. A manual-reset
// "done" event is signalled whenever no body runs; Wait blocks until it is and
// then joins the thread, so a finished run can be started again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CManualResetEvent {
public:
    explicit CManualResetEvent(bool signalled) : m_bSignalled(signalled) {}
    void Set();
    void Reset();
    void Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSignalled;
};

class CDovrinThread {
public:
    CDovrinThread() = default;
    CDovrinThread(const CDovrinThread&) = delete;
    CDovrinThread& operator=(const CDovrinThread&) = delete;
    // Does not wait: a derived class waits first, while its body still exists.
    virtual ~CDovrinThread();

    // Starts the body on a new thread unless one is held; true when a thread is held.
    bool Start();
    // Blocks until no body runs, then joins and releases the thread.
    void Wait();

    std::thread::id GetThreadId() const { return m_threadId; }

protected:
    virtual void Run() = 0;

private:
    static void ThreadRoutine(CDovrinThread* self);

    std::thread::id m_threadId;
    std::atomic<std::thread*> m_hThread{nullptr};
    // Orders handle creation against a concurrent Wait taking the handle.
    std::mutex m_handleLock;
    CManualResetEvent m_doneEvent{true};
};
