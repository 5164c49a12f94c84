#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace updater_transfer {

// The thread that runs one owner's transfers, joined by its owner on the
// main thread. Should the program end first, its end sets `cancel` and joins
// the thread before the libraries' exit-time cleanup, so that no transfer
// outlives them.
class TransferThread {
public:
    TransferThread() = default;
    // Joins.
    ~TransferThread();
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    // Joins a previous run first. `cancel` outlives the thread. Throws
    // std::system_error when no thread can be started, like std::thread.
    void start(std::function<void()> body, std::atomic<bool>* cancel);
    bool joinable() const { return _thread.joinable(); }
    void join();
    // Sets `cancel`, wakes the transfer, then joins: the owner's end and the
    // program's. Never waits for a name lookup.
    void cancelAndJoin();

private:
    std::thread _thread;
    std::atomic<bool>* _cancel = nullptr;
};

} // namespace updater_transfer
