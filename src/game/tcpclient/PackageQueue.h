#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "game/tcpclient/BasePackage.h"

// A hand-over queue of packages between one producer thread and one consumer
// thread, built as DoubleBufferedQueue is, that knows how many packages and
// package bytes it holds, so that either end can bound it (a header-only
// package is ten bytes but costs an allocation: bytes alone do not bound
// memory). The count rises before a package is handed over and falls after it
// was taken, so it never reads low. The consumer lowers it in steps (every
// kSettleEvery packages or kSettleBytes bytes, and whenever its list runs
// dry): one atomic operation per package would cost more than taking the
// package.
class PackageQueue {
public:
    // A batch of packages handed over at once. The producer's batch, the
    // write list and the consumer's read list swap arrays around, so that a
    // steady stream reuses the same three arrays and allocates none.
    using List = std::vector<DataPackagePtr>;

    // Producer.
    void Push(DataPackagePtr package)
    {
        _bytes.fetch_add(SizeOf(package));
        _count.fetch_add(1);
        std::lock_guard<std::mutex> lock(_mutex);
        _writeList.push_back(std::move(package));
    }
    // Appends the batch in order with one lock and leaves it empty (into an
    // empty write list it is swapped, not moved).
    void PushList(List& batch)
    {
        uint64_t bytes = 0;
        for (const DataPackagePtr& package : batch)
            bytes += SizeOf(package);
        _bytes.fetch_add(bytes);
        _count.fetch_add(batch.size());
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_writeList.empty())
                _writeList.swap(batch);
            else
                _writeList.insert(_writeList.end(), std::make_move_iterator(batch.begin()),
                                  std::make_move_iterator(batch.end()));
        }
        batch.clear();
    }

    // Consumer.
    DataPackagePtr Pop()
    {
        if (!Refill())
            return nullptr;
        DataPackagePtr package = std::move(_readList[_readPosition++]);
        Taken(SizeOf(package));
        return package;
    }
    bool Peek(DataPackagePtr& out)
    {
        if (!Refill())
            return false;
        out = _readList[_readPosition];
        return true;
    }
    void DropFront()
    {
        if (!Refill())
            return;
        const DataPackagePtr front = std::move(_readList[_readPosition++]);
        Taken(SizeOf(front));
    }
    bool IsEmpty() { return !Refill(); }

    // Only while neither thread works on the queue. Packages are destroyed
    // after the lock is released.
    void Clear()
    {
        List readList;
        List writeList;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            readList.swap(_readList);
            writeList.swap(_writeList);
        }
        _readPosition = 0;
        _bytes.store(0);
        _count.store(0);
        _takenBytes = 0;
        _takenCount = 0;
    }

    // Any thread: the package bytes waiting.
    uint64_t Bytes() const { return _bytes.load(); }
    // Any thread: the packages waiting.
    uint64_t Count() const { return _count.load(); }

    static constexpr int kSettleEvery = 64;
    static constexpr uint64_t kSettleBytes = 64 * 1024;
    // A used-up read list larger than this is freed instead of kept for the
    // next batch: one burst does not pin its array for the connection's life.
    static constexpr size_t kKeptListCapacity = 8192;

private:
    bool ReadListEmpty() const { return _readPosition == _readList.size(); }

    // Consumer: whether a package waits, taking the write list when its own
    // list is used up.
    bool Refill()
    {
        if (!ReadListEmpty())
            return true;
        if (_readList.capacity() > kKeptListCapacity)
            List().swap(_readList);
        else
            _readList.clear(); // taken packages left only empty pointers
        _readPosition = 0;
        std::lock_guard<std::mutex> lock(_mutex);
        _readList.swap(_writeList);
        return !_readList.empty();
    }

    void Taken(uint64_t bytes)
    {
        _takenBytes += bytes;
        if (++_takenCount >= kSettleEvery || _takenBytes >= kSettleBytes || ReadListEmpty()) {
            if (_takenBytes != 0)
                _bytes.fetch_sub(_takenBytes);
            _count.fetch_sub(uint64_t(_takenCount));
            _takenBytes = 0;
            _takenCount = 0;
        }
    }

    static uint64_t SizeOf(const DataPackagePtr& package) { return package ? package->length : 0; }

    List _readList;          // consumer only
    size_t _readPosition = 0; // consumer: the next package of _readList
    List _writeList;         // under _mutex
    std::mutex _mutex;
    std::atomic<uint64_t> _bytes{0};
    std::atomic<uint64_t> _count{0};
    uint64_t _takenBytes = 0; // consumer: taken but not yet subtracted
    int _takenCount = 0;
};
