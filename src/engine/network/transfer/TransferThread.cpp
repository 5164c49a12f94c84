/*
 * Runs a body on a std::thread and keeps a process-wide list of started objects, so that the
 * program's end can cancel and join those still running. A start joins the previous run, prepares
 * curl, lists the object and then launches; destruction takes it off the list before joining. One
 * mutex guards the list and stays held while the exit hook joins, so a body must not start or
 * destroy another TransferThread.
 */
#include "engine/network/transfer/TransferThread.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "curl/CurlTransfers.h"

namespace updater_transfer {
namespace {

struct Registry
{
    std::mutex mutex;
    std::vector<TransferThread*> threads;
};

// Never destroyed: the program's end reads it.
Registry& registry()
{
    static Registry* const instance = new Registry();
    return *instance;
}

void joinAllAtExit();

void registerThread(TransferThread* thread)
{
    static std::once_flag atExit;
    std::call_once(atExit, [] { curl_transfers::joinAtExit(joinAllAtExit); });
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A restarted object is already listed; the check keeps it there once.
    if (std::find(r.threads.begin(), r.threads.end(), thread) == r.threads.end())
        r.threads.push_back(thread);
}

void unregisterThread(TransferThread* thread)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.threads.erase(std::remove(r.threads.begin(), r.threads.end(), thread), r.threads.end());
}

void joinAllAtExit()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (TransferThread* thread : r.threads)
        thread->cancelAndJoin();
}

} // namespace

TransferThread::~TransferThread()
{
    unregisterThread(this);
    if (_thread.joinable())
        _thread.join();
}

void TransferThread::start(std::function<void()> body, std::atomic<bool>* cancel)
{
    // Assigning over a joinable std::thread would end the program through std::terminate.
    if (_thread.joinable())
        _thread.join();
    _cancel = cancel;
    curl_transfers::prepare();
    registerThread(this);
    _thread = std::thread(std::move(body));
}

void TransferThread::join()
{
    if (_thread.joinable())
        _thread.join();
}

void TransferThread::cancelAndJoin()
{
    if (!_thread.joinable())
        return;
    // The flag goes up before the wake-up, so the woken transfer finds it set.
    if (_cancel)
        _cancel->store(true);
    // The transfer sees it at once, and leaves a name lookup unfinished.
    curl_transfers::wakeTransfers();
    _thread.join();
}

} // namespace updater_transfer
